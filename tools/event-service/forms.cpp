/*
 * Splits request bodies into fields or parts, and looks up single entries in the results.
 * parse_urlencoded cuts the body at separators before url_decode runs on each piece, so an encoded
 * `&` or `=` stays inside its key or value. parse_multipart takes the boundary from the content
 * type, walks from delimiter to delimiter, and reads each part's name, filename and type out of
 * its raw headers. Malformed multipart throws, whereas urlencoded text of any shape yields fields.
 */
#include "forms.h"

#include <stdexcept>

#include "util.h"

namespace stand_in {

namespace {

// Returns -1 for a non-hex character, which url_decode tests before it combines two digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of `key` in a header such as `form-data; name="file"; filename="a;b.jpg"`.
std::optional<std::string> header_parameter(std::string_view header, std::string_view key) {
    // Whatever precedes the first `;` is the header's main value and is skipped; a header without
    // `;` has no parameters.
    std::size_t pos = header.find(';');
    while (pos != std::string_view::npos && pos < header.size()) {
        ++pos;  // past ';'
        while (pos < header.size() && header[pos] == ' ') ++pos;
        std::size_t eq = pos;
        while (eq < header.size() && header[eq] != '=' && header[eq] != ';') ++eq;
        std::string name = lower(trim(header.substr(pos, eq - pos)));
        std::string value;
        pos = eq;
        if (pos < header.size() && header[pos] == '=') {
            ++pos;
            if (pos < header.size() && header[pos] == '"') {
                for (++pos; pos < header.size() && header[pos] != '"'; ++pos) {
                    // A backslash is dropped and the character after it kept, so `\"` adds a quote
                    // to the value instead of ending it.
                    if (header[pos] == '\\' && pos + 1 < header.size()) ++pos;
                    value.push_back(header[pos]);
                }
                ++pos;  // past the closing quote
            } else {
                while (pos < header.size() && header[pos] != ';') value.push_back(header[pos++]);
                value = trim(value);
            }
        }
        // The first match wins. A parameter without `=` gives an empty string, which callers can
        // tell from nullopt for an absent one.
        if (name == lower(std::string(key))) return value;
        pos = header.find(';', pos);
    }
    return std::nullopt;
}

// Gives the first matching header's value; a missing header and an empty one both come back as "".
std::string header_value(std::string_view headers_raw, std::string_view name) {
    std::size_t start = 0;
    while (start < headers_raw.size()) {
        auto end = headers_raw.find("\r\n", start);
        if (end == std::string_view::npos) end = headers_raw.size();
        auto line = headers_raw.substr(start, end - start);
        auto colon = line.find(':');
        if (colon != std::string_view::npos &&
            lower(std::string(line.substr(0, colon))) == lower(std::string(name))) {
            return trim(line.substr(colon + 1));
        }
        start = end + 2;
    }
    return "";
}

}  // namespace

std::string url_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only form encoding writes a space as `+`; callers with other percent-encoded text pass
        // false to keep a literal plus.
        if (text[i] == '+' && plus_is_space) {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // `%4A` gives 4 * 16 + 10 = 74, the letter J. A `%` without two hex digits after it,
            // as in `100%`, is copied unchanged.
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

Fields parse_urlencoded(std::string_view body) {
    Fields fields;
    std::size_t start = 0;
    // `<=` lets a trailing `&` run one more round with an empty pair, which is skipped; the last
    // round sets start to size + 1 and ends the loop.
    while (start <= body.size() && !body.empty()) {
        auto end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        auto pair = body.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first `=` splits, so `a=b=c` gives key `a` and value `b=c`; with no `=` the
            // whole pair is the key and the value is empty.
            auto eq = pair.find('=');
            auto key = pair.substr(0, eq);
            auto value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
            fields.emplace_back(url_decode(key, true), url_decode(value, true));
        }
        start = end + 1;
    }
    return fields;
}

std::vector<Part> parse_multipart(std::string_view body, std::string_view content_type) {
    auto boundary = header_parameter(content_type, "boundary");
    if (!boundary || boundary->empty()) throw std::runtime_error("multipart body without boundary");
    const std::string delimiter = "--" + *boundary;

    std::vector<Part> parts;
    // Text before the first delimiter is ignored.
    auto pos = body.find(delimiter);
    if (pos == std::string_view::npos) throw std::runtime_error("multipart boundary not found");
    pos += delimiter.size();
    while (true) {
        if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
        if (body.substr(pos, 2) != "\r\n")
            throw std::runtime_error("malformed multipart delimiter");
        pos += 2;
        auto headers_end = body.find("\r\n\r\n", pos);
        if (headers_end == std::string_view::npos)
            throw std::runtime_error("multipart part without headers end");
        Part part;
        part.headers_raw = std::string(body.substr(pos, headers_end - pos));
        auto content_start = headers_end + 4;
        // The line break before a delimiter belongs to the delimiter, so it is left out of the
        // content; the content's own line breaks stay.
        auto next = body.find("\r\n" + delimiter, content_start);
        if (next == std::string_view::npos) throw std::runtime_error("multipart body is truncated");
        part.content = std::string(body.substr(content_start, next - content_start));
        part.sha256 = sha256_hex(part.content);

        auto disposition = header_value(part.headers_raw, "Content-Disposition");
        part.name = header_parameter(disposition, "name").value_or("");
        part.filename = header_parameter(disposition, "filename");
        // The extended form replaces a plain filename: `UTF-8''a%20b.jpg` gives `a b.jpg`. The
        // charset is not looked at, and a value with fewer than two quotes leaves the plain
        // filename in place.
        if (auto extended = header_parameter(disposition, "filename*")) {
            // RFC 5987: charset'language'percent-encoded
            auto quote = extended->find('\'', extended->find('\'') + 1);
            if (quote != std::string::npos)
                part.filename = url_decode(extended->substr(quote + 1), false);
        }
        part.content_type = header_value(part.headers_raw, "Content-Type");
        parts.push_back(std::move(part));
        pos = next + 2 + delimiter.size();
    }
}

// With repeated names the first in body order is returned. The pointer refers into `fields`, so it
// lasts only while that vector lives unchanged.
const std::string* find_field(const Fields& fields, const std::string& name) {
    for (const auto& [key, value] : fields) {
        if (key == name) return &value;
    }
    return nullptr;
}

const Part* find_part(const std::vector<Part>& parts, const std::string& name) {
    for (const auto& part : parts) {
        if (part.name == name) return &part;
    }
    return nullptr;
}

}  // namespace stand_in
