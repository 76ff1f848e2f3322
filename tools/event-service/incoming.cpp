/*
 * Picks a parser by content type; a parser's exception becomes body_error, so a bad body is still
 * a usable request.
 */
#include "incoming.h"

#include "util.h"

namespace stand_in {

void decode_body(IncomingRequest& request) {
    auto type = lower(request.content_type);
    try {
        if (type.starts_with("application/x-www-form-urlencoded")) {
            request.form = parse_urlencoded(request.body);
        } else if (type.starts_with("application/json")) {
            request.json = nlohmann::ordered_json::parse(request.body);
        } else if (type.starts_with("multipart/form-data")) {
            // Passes the original content type, not the lowercased copy, because boundaries are
            // case-sensitive.
            request.parts = parse_multipart(request.body, request.content_type);
        }
    } catch (const std::exception& error) {
        request.body_error = error.what();
    }
}

}  // namespace stand_in
