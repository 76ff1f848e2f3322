/*
 * Settles which event code and email to use, then has the event service confirm them. Choosing
 * only fills and trims the two fields; the pair is judged afterwards, so an empty field is
 * reported there and not while the sources are read. Input problems leave as CommandError with
 * EXIT_USAGE.
 */
#include "assignment_source.h"

#include "exit_status.h"
#include "service_call.h"
#include "settings/prefs_file.h"
#include "text/unicode_text.h"
#include "uploader/service/assignment_rules.h"
#include "uploader/service/event_service.h"

namespace kestrova::cli {

namespace {

// An unset variable and one set to nothing look the same to the caller, so both fall through to
// the next source.
std::string from_environment(const std::map<std::string, std::string>& environment,
                             const char* name) {
    const auto it = environment.find(name);
    return it == environment.end() ? "" : it->second;
}

}  // namespace

// Each field falls through on its own: a code from its flag can be joined with a remembered email.
// An empty flag counts as not given.
AssignmentInput choose_assignment(const std::optional<std::string>& event_code_flag,
                                  const std::optional<std::string>& email_flag,
                                  const std::map<std::string, std::string>& environment,
                                  const std::function<std::filesystem::path()>& prefs_file) {
    AssignmentInput input{event_code_flag.value_or(""), email_flag.value_or("")};
    if (input.event_code.empty())
        input.event_code = from_environment(environment, "KESTROVA_EVENT_CODE");
    if (input.email.empty()) input.email = from_environment(environment, "KESTROVA_EMAIL");
    if (input.event_code.empty() || input.email.empty()) {
        std::optional<RememberedAssignment> remembered;
        try {
            remembered = read_prefs(prefs_file());
        } catch (const std::exception&) {
            // No data folder: nothing was remembered.
        }
        if (remembered) {
            if (input.event_code.empty()) input.event_code = remembered->event_code;
            if (input.email.empty()) input.email = remembered->email;
        }
    }
    input.event_code = uploader::trim_white_space(input.event_code);
    input.email = uploader::trim_white_space(input.email);
    return input;
}

uploader::Assignment validate_assignment(const AssignmentInput& input) {
    // Checked before the service is asked, so a malformed pair costs no request.
    if (const auto problem = assignment_input_problem(input.event_code, input.email)) {
        throw CommandError(EXIT_USAGE, *problem);
    }
    const uploader::Assignment assignment = uploader::read_assignment(
        ask_service([&] { return uploader::validate_upload(input.event_code, input.email); }));
    // The service's answer is checked too, so a record with a problem never reaches the caller as
    // an assignment.
    if (const auto problem = assignment_record_problem(assignment)) {
        throw CommandError(EXIT_USAGE, *problem);
    }
    return assignment;
}

}  // namespace kestrova::cli
