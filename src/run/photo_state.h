#pragma once

namespace kestrova {

// Why an attempt failed, set where it is known (libcurl's code, the answer's status, its body)
// and carried unchanged to the run, the summary and each front end.
enum class FailureKind {
    other,            // none of those below
    no_network,       // no answer: host not resolved, no connection, a reset, a time-out, TLS
    login_page,       // an answer from the network's own page (a Wi-Fi login), not the service
    service_answer,   // the service answered with a status of 400 or more
    file,             // the photo itself: cannot be read, decoded or prepared
    cancelled,        // the run was cancelled before the work started
    untrusted,        // the server's certificate was refused: "The connection is not trusted: …"
    different_photo,  // the service has the photo's name from another photo this computer sent
};

// The word a log, --json or a test uses for a kind.
const char* failure_kind_name(FailureKind kind);

// Where one photo of a run is, or how it ended: the one vocabulary of the engine, the window's
// list, the receipt, the live status and --json. The first four are steps on the way; the others
// are outcomes, and each photo of a run gets exactly one outcome (a photo the live watch tries
// again gets another later).
enum class PhotoState {
    waiting,        // planned (a Drive photo: downloaded), its turn not come yet
    preparing,      // read, turned upright, fitted under the event's size cap
    sending,        // its bytes are on the way to the service
    retrying,       // an attempt failed for a passing reason; another follows a pause
    delivered,      // the service has it from this run
    already_there,  // skipped: the service had its name before
    failed,         // an attempt or the check after the run failed; the failure's kind says what
    not_sent,       // the run ended (cancelled, stopped) before it was sent
    refused,        // never tried: the plan's reason (same name, not a photo type, an entry
                    // that cannot be fetched)
};

// delivered, already_there, failed, not_sent or refused.
constexpr bool is_outcome(PhotoState state) {
    return state >= PhotoState::delivered;
}

// The word --json and tests use for a state ("already_there", "not_sent", …).
const char* photo_state_name(PhotoState state);

}  // namespace kestrova
