#pragma once

#include <optional>
#include <string>

#include "uploader/service/service_records.h"

namespace kestrova {

// What the photographer is told when the event code or the email is not ready to be sent.
inline constexpr const char* EVENT_CODE_NOT_READY =
    "Enter the 8-digit event code from your event admin.";
inline constexpr const char* EMAIL_NOT_READY = "Enter your registered email address.";

// Something before the first "@", and a domain after it that holds "." with at least two
// characters after its last ".". White space around the address is ignored.
bool email_looks_complete(const std::string& email);

// Exactly eight characters once trimmed, each a digit of any script (Unicode numeric type Decimal
// or Digit, so full-width digits pass).
bool event_code_looks_complete(const std::string& event_code);

// The first reason the pair cannot be sent yet (EVENT_CODE_NOT_READY, then EMAIL_NOT_READY), or
// nothing when both are ready.
std::optional<std::string> assignment_input_problem(const std::string& event_code,
                                                    const std::string& email);

// An answer of the assignment validation that does not name the event and the photographer is no
// assignment: this message, or nothing when the record names both.
std::optional<std::string> assignment_record_problem(const uploader::Assignment& assignment);

// "Assigned to \"{event_name}\" as {photographer_name}", the line that confirms an assignment.
std::string assigned_to_message(const uploader::Assignment& assignment);

}  // namespace kestrova
