#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "uploader/service/service_records.h"

namespace kestrova::cli {

// The event code and email to use, each from the first source that gives it: the flags, then
// the environment (KESTROVA_EVENT_CODE, KESTROVA_EMAIL), then the pair the window remembered.
struct AssignmentInput {
    std::string event_code;
    std::string email;
};

// prefs_file is asked only when a flag and the environment both leave a field empty; it may
// throw or give nothing, which reads as no remembered pair.
AssignmentInput choose_assignment(const std::optional<std::string>& event_code_flag,
                                  const std::optional<std::string>& email_flag,
                                  const std::map<std::string, std::string>& environment,
                                  const std::function<std::filesystem::path()>& prefs_file);

// Checks the pair as the window does (8 digits, a complete email), then asks the event service.
// Returns the assignment; throws CommandError with the window's messages (status 2), or
// status 3 when the service could not be reached.
uploader::Assignment validate_assignment(const AssignmentInput& input);

}  // namespace kestrova::cli
