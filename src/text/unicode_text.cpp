/*
 * Decodes, trims and cuts text by code point instead of by byte. next_code_point is the shared
 * step: it reports one character and its span, and the loops here advance by that span, which is
 * at least one, so they end on malformed input too. decode_body_text picks a charset once from the
 * content type, turns the bytes into code points and writes them back through append_utf8. Nothing
 * is kept between calls.
 */
#include "text/unicode_text.h"

#include <vector>

#include "text/ascii_text.h"

namespace kestrova::uploader {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// windows-1252 differs from latin-1 only in 0x80..0x9F; 0 marks the five bytes it leaves undefined.
constexpr char32_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

enum class Charset { utf8, latin1, ascii, cp1252 };

// Counts the separators 0x1C to 0x1F as white space; the range at the end stops at U+200A, so the
// zero-width space U+200B is kept as text.
bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Expects a code point up to U+10FFFF that is no surrogate, since it checks neither. The lead byte
// takes the top bits and each later byte six more: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

Charset declared_charset(const std::string& content_type) {
    const std::string type = ascii_lower(content_type);
    const auto at = type.find("charset=");
    if (at == std::string::npos) return Charset::utf8;
    // Without a ';' find gives npos, and the length that results is still far beyond the text, so
    // substr takes everything that is left.
    std::string name = type.substr(at + 8, type.find(';', at) - (at + 8));
    const auto first = name.find_first_not_of(" \t\"'");
    const auto last = name.find_last_not_of(" \t\"'");
    // A value of nothing but blanks and quotes has no first or last position to cut between; it
    // becomes empty and ends up as UTF-8.
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    if (name == "iso-8859-1" || name == "iso8859-1" || name == "latin-1" || name == "latin1" ||
        name == "l1") {
        return Charset::latin1;
    }
    if (name == "us-ascii" || name == "ascii") return Charset::ascii;
    if (name == "windows-1252" || name == "cp1252") return Charset::cp1252;
    return Charset::utf8;
}

}  // namespace

// Callers keep at below text.size(); at the end itself the string's terminator would read as a
// one-byte U+0000.
CodePoint next_code_point(const std::string& text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F;
        // A lower second byte after E0 would spell a value below 0x800, which has a shorter form.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07;
        // Likewise F0 with less than 0x90 would stay below 0x10000, and F4 with more than 0x8F
        // would pass U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Continuation bytes without a lead, C0 and C1 (overlong by nature) and F5 upwards end
        // here.
        return {std::nullopt, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool in_range =
            at + i < text.size() &&
            (i == 1 ? byte(at + i) >= low && byte(at + i) <= high : (byte(at + i) & 0xC0) == 0x80);
        // The span covers the bytes that fitted and leaves out the one that did not, which may
        // start a character: E2 82 41 gives an invalid span of 2, then "A".
        if (!in_range) return {std::nullopt, i};
        // For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 is 0xE9, "é".
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return {value, length};
}

std::string trim_white_space(const std::string& text) {
    struct Span {
        std::size_t start, length;
        bool space;
    };
    // Spans are gathered from the front because a last byte alone is ambiguous: A0 ends both a
    // no-break space (C2 A0) and "à" (C3 A0).
    std::vector<Span> spans;
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint c = next_code_point(text, at);
        // Invalid bytes have no value and so are not space: trimming stops at them and keeps them.
        spans.push_back({at, c.length, c.value && is_white_space(*c.value)});
        at += c.length;
    }
    std::size_t first = 0, last = spans.size();
    while (first < last && spans[first].space) ++first;
    while (last > first && spans[last - 1].space) --last;
    if (first == last) return "";
    const std::size_t begin = spans[first].start;
    const std::size_t end = spans[last - 1].start + spans[last - 1].length;
    return text.substr(begin, end - begin);
}

std::string decode_body_text(const std::string& bytes, const std::string& content_type) {
    const Charset charset = declared_charset(content_type);
    std::string out;
    // A starting size, not a bound: the single cp1252 byte 0x80 grows to three bytes of UTF-8.
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (charset == Charset::utf8) {
            const CodePoint c = next_code_point(bytes, at);
            append_utf8(out, c.value.value_or(REPLACEMENT));
            at += c.length;
            continue;
        }
        // A latin-1 byte is its own code point (E9 is U+00E9); the two cases below replace it
        // where ascii or cp1252 differ.
        char32_t c = byte;
        if (byte >= 0x80 && charset == Charset::ascii) c = REPLACEMENT;
        if (byte >= 0x80 && byte <= 0x9F && charset == Charset::cp1252) {
            c = CP1252_HIGH[byte - 0x80] ? CP1252_HIGH[byte - 0x80] : REPLACEMENT;
        }
        append_utf8(out, c);
        ++at;
    }
    return out;
}

// Cuts on a character boundary: one character of "éa" is two bytes. A count past the end returns
// the whole text.
std::string first_characters(const std::string& utf8, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < utf8.size(); ++taken) {
        at += next_code_point(utf8, at).length;
    }
    return utf8.substr(0, at);
}

}  // namespace kestrova::uploader
