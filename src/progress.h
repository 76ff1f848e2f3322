#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrova {

// One progress message of a long run; engines call it only from the thread that called them.
using ProgressCallback = std::function<void(const std::string& message)>;

// Answers whether cancellation was requested; safe to call from any thread.
using CancelCheck = std::function<bool()>;

// The start of a progress line: "[{done}/{total}] ".
std::string progress_position(long long done, long long total);

// The count of a progress line "[{count}/{total}] …": the text between the leading "[" and the
// first "/" read as a decimal integer (digits of any script), or nothing when the message is no
// such line.
std::optional<long long> progress_count(const std::string& message);

}  // namespace kestrova
