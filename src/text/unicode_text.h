#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kestrova::uploader {

// The code point that starts at byte `at` of UTF-8 text, and how many bytes it spans (at least
// one). Bytes that are no valid UTF-8 give no value and span the longest invalid prefix.
struct CodePoint {
    std::optional<char32_t> value;
    std::size_t length;
};
CodePoint next_code_point(const std::string& text, std::size_t at);

// Leading and trailing white space removed, Unicode white space included (a pasted link may
// carry a no-break space).
std::string trim_white_space(const std::string& text);

// The body decoded with the charset that the content type declares (UTF-8 when it declares
// none or one we do not know), as UTF-8. Invalid sequences become U+FFFD; this never throws.
std::string decode_body_text(const std::string& bytes, const std::string& content_type);

// The first `count` characters (code points, not bytes) of valid UTF-8 text.
std::string first_characters(const std::string& utf8, std::size_t count);

}  // namespace kestrova::uploader
