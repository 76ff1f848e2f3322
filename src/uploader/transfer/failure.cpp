/*
 * Maps each failure kind to a fixed name, a string literal that callers must not free.
 */
#include "uploader/transfer/failure.h"

namespace kestrova::uploader {

const char* failure_kind_name(FailureKind kind) {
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
    }
    // Reached by a value outside the cases above; without a default, compilers can warn about an
    // unhandled kind.
    return "other";
}

}  // namespace kestrova::uploader
