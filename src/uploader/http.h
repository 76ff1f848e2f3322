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

}  // namespace kestrova::uploader
