#pragma once

#include <exception>

#include "exit_status.h"
#include "uploader/transfer/http.h"

namespace kestrova::cli {

// One request of the event service whose failure ends the command: status 3 when the service
// could not be reached (no answer at all, or a gateway's 5xx), else 2 (it refused).
template <typename Request>
auto ask_service(Request&& request) -> decltype(request()) {
    try {
        return request();
    } catch (const uploader::TransportError& error) {
        throw CommandError(EXIT_UNREACHABLE, error.what());
    } catch (const uploader::HttpStatusError& error) {
        throw CommandError(error.response.status >= 500 ? EXIT_UNREACHABLE : EXIT_USAGE,
                           error.what());
    } catch (const std::exception& error) {
        throw CommandError(EXIT_USAGE, error.what());
    }
}

}  // namespace kestrova::cli
