#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace stand_in {

// What the server will send back, before faults and throttling get their say.
struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // Names on a disk need not be UTF-8, and JSON cannot carry such bytes: they go out as U+FFFD,
    // as a lenient server's would, rather than failing the whole answer.
    static Answer json(int status, const nlohmann::ordered_json& body) {
        return {status,
                "application/json",
                body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                {}};
    }
    // FastAPI's error shape: {"detail": "text"} or {"detail": [{"loc", "msg", "type"}]}
    static Answer detail(int status, const nlohmann::ordered_json& detail) {
        return json(status, {{"detail", detail}});
    }
    static Answer field_error(int status, const std::string& field, const std::string& msg,
                              const std::string& type) {
        return detail(status, nlohmann::ordered_json::array(
                                  {{{"loc", {"body", field}}, {"msg", msg}, {"type", type}}}));
    }
};

}  // namespace stand_in
