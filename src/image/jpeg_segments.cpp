/*
 * Splits a JPEG into its marker segments and the rest from the first scan on, looks up one segment
 * in a possibly partial file, and builds a new file out of two. The merge takes metadata from the
 * source, but tables, frame header and scans from the new encoding, since the scans decode only
 * with the tables they were coded with. Layouts and found payloads are views into the caller's
 * bytes, which must outlive them.
 */
#include "image/jpeg_segments.h"

namespace kestrova::image {
namespace {

constexpr unsigned APP0 = 0xE0, APP2 = 0xE2, APP14 = 0xEE, APP15 = 0xEF, COM = 0xFE, SOS = 0xDA;

unsigned byte_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

bool is_metadata(unsigned marker) {
    return (marker >= APP0 && marker <= APP15) || marker == COM;
}

// The length field covers itself, so a 300-byte payload is written as 302, bytes 01 2E. The caller
// must keep out payloads over 65533 bytes, as the upper bits of the length are masked away.
void append_segment(std::string& out, unsigned marker, std::string_view payload) {
    const std::size_t length = payload.size() + 2;
    out += '\xFF';
    out += static_cast<char>(marker);
    out += static_cast<char>(length >> 8 & 0xFF);
    out += static_cast<char>(length & 0xFF);
    out += payload;
}

}  // namespace

std::optional<JpegLayout> jpeg_layout(std::string_view data) {
    if (data.size() < 4 || byte_at(data, 0) != 0xFF || byte_at(data, 1) != 0xD8)
        return std::nullopt;
    JpegLayout layout;
    std::size_t at = 2;
    while (at + 4 <= data.size()) {
        if (byte_at(data, at) != 0xFF) return std::nullopt;
        const unsigned marker = byte_at(data, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Tested before a length is read, so that scans begins with the SOS marker itself and can
        // be appended unchanged.
        if (marker == SOS) {
            layout.scans = data.substr(at);
            return layout;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) return std::nullopt;
        const std::size_t length = byte_at(data, at + 2) << 8 | byte_at(data, at + 3);
        if (length < 2 || at + 2 + length > data.size()) return std::nullopt;
        layout.segments.push_back({marker, data.substr(at + 4, length - 2)});
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<std::string_view> find_segment(std::string_view head, unsigned marker,
                                             std::string_view signature, std::size_t* needed) {
    // Set before the first return, so that the caller does not read a value left from an earlier
    // call.
    if (needed != nullptr) *needed = 0;
    if (head.size() < 4 || byte_at(head, 0) != 0xFF || byte_at(head, 1) != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= head.size() && byte_at(head, at) == 0xFF) {
        const unsigned found = byte_at(head, at + 1);
        if (found == SOS || found == 0xD9) break;
        const std::size_t length = byte_at(head, at + 2) << 8 | byte_at(head, at + 3);
        if (length < 2) break;
        // With at 20, a length of 1000 and a 500-byte head, needed becomes 1026.
        if (at + 2 + length > head.size()) {
            // The next segment's marker must be in reach too.
            if (needed != nullptr) *needed = at + 2 + length + 4;
            break;
        }
        const std::string_view payload = head.substr(at + 4, length - 2);
        if (found == marker && payload.starts_with(signature)) return payload;
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<std::string> with_metadata_of(std::string_view encoded, std::string_view source,
                                            bool own_profile, const SegmentEdit& edit) {
    const auto target = jpeg_layout(encoded);
    const auto origin = jpeg_layout(source);
    if (!target || !origin) return std::nullopt;
    const auto stays_from_target = [&](unsigned marker) {
        return !is_metadata(marker) || marker == APP14 || (own_profile && marker == APP2);
    };
    std::string out("\xFF\xD8", 2);
    // scans is the tail of source, so the subtraction cannot go below zero.
    out.reserve(encoded.size() + source.size() - origin->scans.size());
    // Metadata goes out ahead of the tables, so an APP0 that leads the source, if edit keeps it,
    // still follows the start marker directly.
    for (const auto& segment : origin->segments) {
        if (!is_metadata(segment.marker) || stays_from_target(segment.marker)) continue;
        auto payload = edit(segment);
        if (!payload) continue;
        if (payload->size() > 0xFFFF - 2) continue;  // more than a segment can hold
        append_segment(out, segment.marker, *payload);
    }
    for (const auto& segment : target->segments) {
        if (stays_from_target(segment.marker)) append_segment(out, segment.marker, segment.payload);
    }
    out += target->scans;
    return out;
}

}  // namespace kestrova::image
