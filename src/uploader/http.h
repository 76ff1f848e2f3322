#pragma once

#include <stdexcept>
#include <string>

namespace kestrova::uploader {

// One answer of the event service, as the program reads it.
struct HttpResponse {
    long status = 0;
    std::string body;
    std::string content_type;  // as the answer declared it, may be empty
};

// An attempt of a transfer request that got an answer of 400 or more; the retry loop reads the
// answer to classify it.
struct HttpStatusError : std::runtime_error {
    HttpStatusError(HttpResponse response, const std::string& message)
        : std::runtime_error(message), response(std::move(response)) {}
    HttpResponse response;
};

// A request that got no answer at all (no connection, a time-out, a TLS failure): the service
// could not be reached. The message is the HTTP client's own.
struct TransportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace kestrova::uploader
