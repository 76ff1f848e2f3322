/*
 * Sorts an exception caught while talking to the service into a CommandError with an exit status
 * and one message for the user. Answers that blame the request become EXIT_USAGE, the rest
 * EXIT_UNREACHABLE. The failure kind is passed on only for a missing network or a login page, the
 * two cases in which a watch waits and tries again.
 */
#include "service_call.h"

#include <string>

#include "text/ascii_text.h"
#include "uploader/transfer/http.h"

namespace kestrova::cli {

namespace {

constexpr const char* UNREACHABLE = "The Kestrova service could not be reached: ";
constexpr const char* NOT_THE_SERVICE = "The answer did not come from the Kestrova service: ";
constexpr const char* LOGIN_PAGE =
    "The network answered with a web page instead of the Kestrova service: if this Wi-Fi needs a "
    "login, open a browser, sign in, and start again.";

// A gateway's or proxy's own error page, not the service's JSON.
bool is_web_page(const uploader::HttpResponse& response) {
    const std::string type = ascii_lower(response.content_type);
    // The second test asks whether the first non-blank character is "<": for "  <html>" both
    // positions are 2, for {"a":"<"} they are 0 and 6. An empty or blank body gives npos twice and
    // so counts as a page too.
    return type.find("html") != std::string::npos ||
           response.body.find_first_not_of(" \t\r\n") == response.body.find('<');
}

}  // namespace

// Returns the error instead of throwing it, so the caller decides when to throw. The pointer must
// hold an exception, as rethrowing a null one is undefined.
CommandError start_failure(const std::exception_ptr& failure) {
    using uploader::FailureKind;
    try {
        std::rethrow_exception(failure);
    } catch (const uploader::HttpStatusError& error) {
        const long status = error.response.status;
        // Below 500 the error's own text is shown: a 404 ends with status 2.
        if (status < 500) return CommandError(EXIT_USAGE, error.what());
        // A page's markup is no use in a one-line message, so a 502 with an HTML body is reported
        // as "HTTP 502".
        const std::string said = is_web_page(error.response) || error.response.body.empty()
                                     ? "HTTP " + std::to_string(status)
                                     : std::string(error.what());
        return CommandError(EXIT_UNREACHABLE, UNREACHABLE + said);
    } catch (const uploader::TransferFailure& error) {
        switch (error.kind) {
            case FailureKind::service_answer:
                return CommandError(EXIT_USAGE, error.what());
            case FailureKind::login_page:
                return CommandError(EXIT_UNREACHABLE, LOGIN_PAGE, FailureKind::login_page);
            // The kind stays at its default, other, so a watch ends here instead of waiting.
            case FailureKind::untrusted:
                return CommandError(EXIT_UNREACHABLE, error.what());  // says so in plain words
            case FailureKind::no_network:
                return CommandError(EXIT_UNREACHABLE, UNREACHABLE + std::string(error.what()),
                                    FailureKind::no_network);
            default:
                return CommandError(EXIT_UNREACHABLE, NOT_THE_SERVICE + std::string(error.what()));
        }
    } catch (const std::exception& error) {
        return CommandError(EXIT_UNREACHABLE, NOT_THE_SERVICE + std::string(error.what()));
    }
}

}  // namespace kestrova::cli
