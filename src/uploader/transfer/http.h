#pragma once

#include <string>
#include <utility>

#include "uploader/transfer/failure.h"

namespace kestrova::uploader {

// One answer of the event service, as the program reads it.
struct HttpResponse {
    long status = 0;
    std::string body;
    std::string content_type;  // as the answer declared it, may be empty
    // Where a transfer's redirect pointed when it led to another scheme, host or port: such a
    // redirect is never followed (the photo, the event code and the email would go to whoever
    // answers there), and this answer is the redirect itself. Empty for every other answer.
    std::string redirected_elsewhere = {};
};

// An attempt of a transfer request that got an answer of 400 or more: transient by the answer's
// status and the message (_is_retryable).
struct HttpStatusError : TransferFailure {
    HttpStatusError(HttpResponse response, const std::string& message);
    HttpResponse response;
};

// A request that got no answer it could read (no connection, a time-out, a TLS failure, a reply
// cut off or garbled). The message is the HTTP client's own; the kind says whether the network
// failed (no_network) or something else did (other).
struct TransportError : TransferFailure {
    using TransferFailure::TransferFailure;
};

}  // namespace kestrova::uploader
