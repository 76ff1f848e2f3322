/*
 * Maps the failure kinds and photo states to fixed words for output. The results are string
 * literals, so callers need not free or copy them. The words match the enumerators' spelling, and
 * a changed word changes what readers of the output see.
 */
#include "run/photo_state.h"

namespace kestrova {

const char* failure_kind_name(FailureKind kind) {
    // Without a default label, compilers can warn when a new enumerator has no case here.
    switch (kind) {
        case FailureKind::other:
            return "other";
        case FailureKind::no_network:
            return "no_network";
        case FailureKind::login_page:
            return "login_page";
        case FailureKind::service_answer:
            return "service_answer";
        case FailureKind::file:
            return "file";
        case FailureKind::cancelled:
            return "cancelled";
        case FailureKind::untrusted:
            return "untrusted";
        case FailureKind::different_photo:
            return "different_photo";
    }
    // Reached only by a value outside the enumerators, which is reported as the general kind.
    return "other";
}

const char* photo_state_name(PhotoState state) {
    switch (state) {
        case PhotoState::waiting:
            return "waiting";
        case PhotoState::preparing:
            return "preparing";
        case PhotoState::sending:
            return "sending";
        case PhotoState::retrying:
            return "retrying";
        case PhotoState::delivered:
            return "delivered";
        case PhotoState::already_there:
            return "already_there";
        case PhotoState::failed:
            return "failed";
        case PhotoState::not_sent:
            return "not_sent";
        case PhotoState::refused:
            return "refused";
    }
    // A value outside the enumerators reads as a failure, not as a delivery.
    return "failed";
}

}  // namespace kestrova
