#pragma once

#include <stdexcept>
#include <string>

#include "run/photo_state.h"

namespace kestrova::cli {

// What the process answers, so scripts can tell the outcomes apart.
enum ExitStatus : int {
    EXIT_DELIVERED = 0,    // everything delivered (or compressed)
    EXIT_SOME_FAILED = 1,  // the run ended, some files failed
    EXIT_USAGE = 2,        // bad arguments, settings or assignment
    EXIT_UNREACHABLE = 3,  // the event service could not be reached
    EXIT_CANCELLED = 130,  // stopped with Ctrl-C
};

// A failure that ends the command before or instead of a run, with its one message.
struct CommandError : std::runtime_error {
    CommandError(ExitStatus status, const std::string& message,
                 FailureKind kind = FailureKind::other)
        : std::runtime_error(message), status(status), kind(kind) {}
    ExitStatus status;
    FailureKind kind;  // no_network or login_page: the network, not the service, was in the way
};

}  // namespace kestrova::cli
