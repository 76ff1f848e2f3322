#pragma once

#include <functional>
#include <string>

namespace kestrova {

// One progress message of a long run; engines call it only from the thread that called them.
using ProgressCallback = std::function<void(const std::string& message)>;

// Answers whether cancellation was requested; safe to call from any thread.
using CancelCheck = std::function<bool()>;

}  // namespace kestrova
