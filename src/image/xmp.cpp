/*
 * Finds, reads and edits XMP by plain text search instead of building an XML tree. Reading a pick
 * and resetting the orientation take the same route: prefix_of finds the prefix the packet gives a
 * namespace, and find_value turns prefix and property into offsets. Those offsets count from the
 * start of the packet that was searched, so they hold only until it is edited. Cutting a packet
 * out of a file's first bytes is a separate step, with one route for JPEG and another for the
 * rest.
 */
#include "image/xmp.h"

#include <cctype>
#include <cstdlib>

#include "image/jpeg_segments.h"

namespace kestrova::image {
namespace {

constexpr std::string_view XMP_NAMESPACE = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view TIFF_NAMESPACE = "http://ns.adobe.com/tiff/1.0/";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The colon counts as part of a name, so a prefix and its property are matched as one word. The
// cast matters because isalnum is undefined for negative char values, which UTF-8 bytes can be.
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           c == ':';
}

// The prefix a packet binds to a namespace (xmlns:PREFIX="URI"), else the usual one.
std::string prefix_of(std::string_view packet, std::string_view uri, std::string_view usual) {
    // Each hit is read backwards from the URI: quote, optional spaces, equals sign, optional
    // spaces, name. A packet that binds xmlns:xap to the URI yields "xap". A hit that breaks this
    // pattern is passed over and the search goes on.
    for (std::size_t at = packet.find(uri); at != std::string_view::npos;
         at = packet.find(uri, at + 1)) {
        if (at < 2 || (packet[at - 1] != '"' && packet[at - 1] != '\'')) continue;
        std::size_t before = at - 1;
        while (before > 0 && is_space(packet[before - 1])) --before;
        if (before == 0 || packet[before - 1] != '=') continue;
        --before;
        while (before > 0 && is_space(packet[before - 1])) --before;
        const std::size_t end = before;
        while (before > 0 && is_name_char(packet[before - 1])) --before;
        const std::string_view name = packet.substr(before, end - before);
        if (name.starts_with("xmlns:")) return std::string(name.substr(6));
    }
    return std::string(usual);
}

// Where a property's value sits: the text between the quotes of PROPERTY="…" or between
// <PROPERTY> and </PROPERTY>. The property must stand as a whole name.
struct ValueSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::optional<ValueSpan> find_value(std::string_view packet, const std::string& property) {
    for (std::size_t at = packet.find(property); at != std::string_view::npos;
         at = packet.find(property, at + 1)) {
        // Both neighbours are checked, so a search for xmp:Rating does not stop at
        // xmp:RatingPercent or at my-xmp:Rating.
        if (at > 0 && is_name_char(packet[at - 1])) continue;
        std::size_t next = at + property.size();
        if (next < packet.size() && is_name_char(packet[next])) continue;
        if (at > 0 && packet[at - 1] == '<') {
            if (next >= packet.size() || packet[next] != '>') continue;  // attributes: a struct
            // The value runs to the next tag of any kind, so an element that opens with a child
            // element gives only the text before that child.
            const std::size_t close = packet.find('<', next + 1);
            if (close == std::string_view::npos) return std::nullopt;
            return ValueSpan{next + 1, close};
        }
        while (next < packet.size() && is_space(packet[next])) ++next;
        if (next >= packet.size() || packet[next] != '=') continue;
        ++next;
        while (next < packet.size() && is_space(packet[next])) ++next;
        if (next >= packet.size() || (packet[next] != '"' && packet[next] != '\'')) continue;
        // Only the kind of quote that opened the value closes it, so an apostrophe inside double
        // quotes stays in the value. A value that is never closed ends the whole search with
        // nothing.
        const std::size_t close = packet.find(packet[next], next + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return ValueSpan{next + 1, close};
    }
    return std::nullopt;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The five entities XML predefines and numeric references below 128; others stay as written.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semicolon = text.find(';', i);
        if (semicolon == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        const std::string_view entity = text.substr(i + 1, semicolon - i - 1);
        char c = 0;
        if (entity == "amp") c = '&';
        if (entity == "lt") c = '<';
        if (entity == "gt") c = '>';
        if (entity == "quot") c = '"';
        if (entity == "apos") c = '\'';
        if (entity.starts_with("#")) {
            const std::string digits(entity.substr(1));
            // "#38" is read as decimal and gives '&'; "#x41" skips the x, is read as hexadecimal
            // and gives 'A'.
            const long code = digits.starts_with("x") ? std::strtol(digits.c_str() + 1, nullptr, 16)
                                                      : std::strtol(digits.c_str(), nullptr, 10);
            if (code > 0 && code < 128) c = static_cast<char>(code);
        }
        // Zero marks an entity that was not decoded, which is then copied with its ampersand and
        // semicolon.
        if (c == 0) {
            out += text.substr(i, semicolon - i + 1);
        } else {
            out += c;
        }
        // Continues after the semicolon, so decoded text is not decoded again: "&amp;lt;" becomes
        // "&lt;", not "<".
        i = semicolon;
    }
    return out;
}

}  // namespace

XmpPick read_xmp_pick(std::string_view packet) {
    XmpPick pick;
    const std::string prefix = prefix_of(packet, XMP_NAMESPACE, "xmp");
    if (const auto span = find_value(packet, prefix + ":Rating")) {
        const std::string text = trimmed(packet.substr(span->begin, span->end - span->begin));
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The whole text must be a number from -1 to 5, otherwise the rating stays unset.
        // Fractions are cut, so "4.5" gives 4, and anything below zero, such as "-0.5", gives -1.
        if (!text.empty() && end == text.c_str() + text.size() && value >= -1 && value <= 5)
            pick.rating = value < 0 ? -1 : static_cast<int>(value);
    }
    if (const auto span = find_value(packet, prefix + ":Label")) {
        // Entities are decoded before trimming, so a space written as a numeric reference at
        // either end is removed too.
        std::string label = trimmed(unescaped(packet.substr(span->begin, span->end - span->begin)));
        if (!label.empty()) pick.label = std::move(label);
    }
    return pick;
}

std::optional<std::string> embedded_xmp(std::string_view head, std::size_t* needed) {
    if (needed != nullptr) *needed = 0;
    if (head.starts_with("\xFF\xD8")) {
        const auto payload = find_segment(head, 0xE1, XMP_SIGNATURE, needed);
        if (!payload) return std::nullopt;
        // Skips the signature in front of the packet, so the caller gets the XMP text alone.
        return std::string(payload->substr(XMP_SIGNATURE.size()));
    }
    const std::size_t begin = head.find("<x:xmpmeta");
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t end = head.find("</x:xmpmeta>", begin);
    // A packet whose end tag lies beyond head counts as absent, and needed stays 0 here.
    if (end == std::string_view::npos) return std::nullopt;
    // 12 is the length of the end tag, which belongs to the packet.
    return std::string(head.substr(begin, end + 12 - begin));
}

std::string xmp_upright(std::string packet) {
    const std::string property = prefix_of(packet, TIFF_NAMESPACE, "tiff") + ":Orientation";
    // Only the first value found is replaced, whatever its length; a packet without one is
    // returned unchanged.
    if (const auto span = find_value(packet, property))
        packet.replace(span->begin, span->end - span->begin, "1");
    return packet;
}

}  // namespace kestrova::image
