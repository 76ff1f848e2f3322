#pragma once

// Request bodies as the client sent them: field order and raw part headers are kept, because
// the request log must show exactly what went over the wire.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stand_in {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Part {
    std::string headers_raw;
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string content;
    std::string sha256;  // of content, hex: taken once as the part is read
};

std::string url_decode(std::string_view text, bool plus_is_space);
Fields parse_urlencoded(std::string_view body);
// Throws std::runtime_error when the body is not well-formed multipart for the given type.
std::vector<Part> parse_multipart(std::string_view body, std::string_view content_type);

const std::string* find_field(const Fields& fields, const std::string& name);
const Part* find_part(const std::vector<Part>& parts, const std::string& name);

}  // namespace stand_in
