/*
 * Prepares a photo's name for upload in two steps: bytes outside valid UTF-8 are re-encoded as
 * Latin-1 characters, then wire_name replaces the form's special characters with their escapes.
 */
#include "uploader/service/wire_names.h"

#include "text/unicode_text.h"

namespace kestrova::uploader {

namespace {

// libcurl's escaping of a file name in a form part, which the upload request relies on.
struct WireEscape {
    char byte;
    const char* escaped;
};
constexpr WireEscape WIRE_ESCAPES[] = {
    {'"', "%22"},
    {'\r', "%0D"},
    {'\n', "%0A"},
};

// Meant for bytes from 0x80 up, which take two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
void append_latin1(std::string& out, unsigned char byte) {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

}  // namespace

std::string sent_file_name(std::string_view file_name) {
    const std::string text(file_name);
    std::string sent;
    sent.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint point = next_code_point(text, at);
        if (point.value) {
            sent.append(text, at, point.length);
        } else {
            for (std::size_t i = 0; i < point.length; ++i) {
                append_latin1(sent, static_cast<unsigned char>(text[at + i]));
            }
        }
        // The length must be at least 1 even for an invalid sequence, or the loop would never end.
        at += point.length;
    }
    return sent;
}

std::string wire_name(std::string_view file_name) {
    std::string wire;
    for (const char c : sent_file_name(file_name)) {
        // Matching single bytes cannot hit inside a multi-byte character, whose UTF-8 bytes are
        // all 0x80 or above.
        const char* escaped = nullptr;
        for (const WireEscape& escape : WIRE_ESCAPES) {
            if (escape.byte == c) escaped = escape.escaped;
        }
        if (escaped) {
            wire += escaped;
        } else {
            wire += c;
        }
    }
    return wire;
}

}  // namespace kestrova::uploader
