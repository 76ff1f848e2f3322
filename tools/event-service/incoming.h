#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forms.h"

namespace stand_in {

// One request as received, with its body decoded by its content type.
struct IncomingRequest {
    std::string method;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type;
    std::string body;
    long connection = 0;  // the number of the connection it came on, counted from 1

    Fields form;                                 // application/x-www-form-urlencoded
    std::optional<nlohmann::ordered_json> json;  // application/json that parsed
    std::vector<Part> parts;                     // multipart/form-data
    std::string body_error;                      // why a JSON or multipart body did not parse
};

void decode_body(IncomingRequest& request);

}  // namespace stand_in
