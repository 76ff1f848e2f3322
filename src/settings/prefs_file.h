#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace kestrova {

struct RememberedAssignment {
    std::string event_code;
    std::string email;
};

// The preferences file's text: a JSON object {event_code, email}, 2-space indent, non-ASCII as
// \u escapes, the platform's line ending (CR LF on Windows), no line break at the end.
std::string format_prefs(const RememberedAssignment& prefs, Platform platform = current_platform());

// The remembered pair, or nothing when the file is missing, unreadable, not JSON (a UTF-8
// byte-order mark counts as not JSON) or not a JSON object. Absent members read as "".
std::optional<RememberedAssignment> read_prefs(const std::filesystem::path& file);

// Replaces the file atomically (write_file_atomically), so a failed write never leaves a damaged
// file. Throws std::runtime_error with the file system's message.
void write_prefs(const std::filesystem::path& file, const RememberedAssignment& prefs,
                 Platform platform = current_platform());

}  // namespace kestrova
