/*
 * Checks what the user typed before an assignment is asked for, and what the answer holds
 * afterwards. The input checks trim white space first and count characters instead of bytes. The
 * problem functions return a message, or nullopt when nothing is wrong.
 */
#include "uploader/service/assignment_rules.h"

#include "text/unicode_digits.h"
#include "text/unicode_text.h"

namespace kestrova {

using uploader::next_code_point;
using uploader::trim_white_space;

bool email_looks_complete(const std::string& email) {
    const std::string address = trim_white_space(email);
    const std::size_t at = address.find('@');
    if (at == std::string::npos || at == 0) return false;
    // The domain starts after the first "@" and its ending after the last dot. A domain of "b.co"
    // passes, while "b.c" and "b." fail for having fewer than two characters at the end.
    const std::string domain = address.substr(at + 1);
    const std::size_t dot = domain.rfind('.');
    if (dot == std::string::npos) return false;
    // Characters, not bytes: "é" after the dot is one character.
    const std::string tail = domain.substr(dot + 1);
    std::size_t characters = 0;
    // Counting stops at two, as a longer ending changes nothing.
    for (std::size_t i = 0; i < tail.size() && characters < 2; ++characters) {
        i += next_code_point(tail, i).length;
    }
    return characters >= 2;
}

bool event_code_looks_complete(const std::string& event_code) {
    const std::string code = trim_white_space(event_code);
    std::size_t characters = 0;
    // One undecodable or non-digit character rejects the code at once, including a space in the
    // middle. Empty input skips the loop and fails on the count of 0.
    for (std::size_t i = 0; i < code.size(); ++characters) {
        const auto point = next_code_point(code, i);
        if (!point.value || !is_digit_character(*point.value)) return false;
        i += point.length;
    }
    return characters == 8;
}

std::optional<std::string> assignment_input_problem(const std::string& event_code,
                                                    const std::string& email) {
    // The event code is checked first, so when both inputs are incomplete only its message is
    // returned.
    if (!event_code_looks_complete(event_code)) return EVENT_CODE_NOT_READY;
    if (!email_looks_complete(email)) return EMAIL_NOT_READY;
    return std::nullopt;
}

std::optional<std::string> assignment_record_problem(const uploader::Assignment& assignment) {
    // Only presence is tested: a name that is there but empty passes.
    if (assignment.event_name && assignment.photographer_name) return std::nullopt;
    return "The server's answer does not name the event and the photographer.";
}

std::string assigned_to_message(const uploader::Assignment& assignment) {
    return "Assigned to \"" + assignment.event_name.value_or("") + "\" as " +
           assignment.photographer_name.value_or("");
}

}  // namespace kestrova
