#pragma once

#include <exception>

#include "exit_status.h"

namespace kestrova::cli {

// What a failed request before the run means for the command, as one plain sentence with the
// system's own text after it: status 3 when the service could not be reached or something else
// answered in its place (no connection, an untrusted certificate, a login page, a gateway's 5xx,
// an answer that is not the service's), 2 when the service refused (a 4xx, a missing feature).
// Called from inside a catch block.
CommandError start_failure(const std::exception_ptr& failure);

// One request of the event service whose failure ends the command.
template <typename Request>
auto ask_service(Request&& request) -> decltype(request()) {
    try {
        return request();
    } catch (...) {
        throw start_failure(std::current_exception());
    }
}

}  // namespace kestrova::cli
