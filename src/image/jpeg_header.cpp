/*
 * Walks a JPEG's marker segments up to the scan data and collects the frame's size and component
 * count, the pixel density, the EXIF block and the colour profile, without decoding a pixel. ICC
 * chunks are held as views into the input during the walk and joined after it, because a profile
 * may be split over several segments. The returned header owns copies, so it may outlive the
 * input.
 */
#include "image/jpeg_header.h"

#include <map>

namespace kestrova::image {
namespace {

constexpr std::string_view ICC_SIGNATURE{"ICC_PROFILE\0", 12};
constexpr std::string_view JFIF_SIGNATURE{"JFIF\0", 5};

// Without the cast a byte such as 0xFF would, where char is signed, widen to 0xFFFFFFFF and fail
// the marker comparisons.
unsigned byte_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

unsigned big_endian_16(std::string_view s, std::size_t i) {
    return byte_at(s, i) << 8 | byte_at(s, i + 1);
}

bool is_frame_marker(unsigned marker) {
    // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

bool looks_like_jpeg(std::string_view data) {
    return data.size() > 3 && byte_at(data, 0) == 0xFF && byte_at(data, 1) == 0xD8;
}

std::optional<JpegHeader> read_jpeg_header(std::string_view data) {
    if (!looks_like_jpeg(data)) return std::nullopt;
    JpegHeader header;
    std::map<unsigned, std::string_view> icc_chunks;
    unsigned icc_count = 0;
    bool have_frame = false;
    std::size_t at = 2;
    while (at + 4 <= data.size()) {
        if (byte_at(data, at) != 0xFF) return std::nullopt;
        const unsigned marker = byte_at(data, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // scan data (or the end) follows
        // The length counts its own two bytes but not the marker: 16 means 14 bytes of payload and
        // a next marker 18 bytes on.
        const std::size_t length = big_endian_16(data, at + 2);
        // A segment cut off by the end of data gives no value, even when the frame was already
        // read.
        if (length < 2 || at + 2 + length > data.size()) return std::nullopt;
        const std::string_view payload = data.substr(at + 4, length - 2);
        if (is_frame_marker(marker) && payload.size() >= 6) {
            header.height = static_cast<int>(big_endian_16(payload, 1));
            header.width = static_cast<int>(big_endian_16(payload, 3));
            header.components = static_cast<int>(byte_at(payload, 5));
            have_frame = true;
        } else if (marker == 0xE0 && payload.size() >= 12 && payload.starts_with(JFIF_SIGNATURE)) {
            header.metadata.density_unit = static_cast<int>(byte_at(payload, 7));
            header.metadata.x_density = static_cast<int>(big_endian_16(payload, 8));
            header.metadata.y_density = static_cast<int>(big_endian_16(payload, 10));
        } else if (marker == 0xE1 && header.metadata.exif.empty() &&
                   payload.starts_with(EXIF_SIGNATURE)) {
            header.metadata.exif = std::string(payload);
        } else if (marker == 0xE2 && payload.size() > ICC_SIGNATURE.size() + 2 &&
                   payload.starts_with(ICC_SIGNATURE)) {
            const unsigned sequence = byte_at(payload, 12), count = byte_at(payload, 13);
            if (icc_count == 0) icc_count = count;
            // A repeated sequence number replaces the earlier chunk; a chunk with a differing
            // total is dropped.
            if (count == icc_count) icc_chunks[sequence] = payload.substr(14);
        }
        at += 2 + length;
    }
    if (!have_frame) return std::nullopt;
    // A profile with a chunk missing or numbered oddly is no profile: leave it out.
    if (icc_count > 0 && icc_chunks.size() == icc_count && icc_chunks.begin()->first == 1 &&
        icc_chunks.rbegin()->first == icc_count) {
        // Chunks 1, 2 and 4 of a total of 3 fail the last test. What passes has no gap, and the
        // map yields it by sequence number, whatever the order in the file.
        for (const auto& [sequence, chunk] : icc_chunks) header.metadata.icc += chunk;
    }
    return header;
}

bool is_rgb_profile(std::string_view icc) {
    return icc.size() >= 128 && icc.substr(16, 4) == "RGB ";
}

}  // namespace kestrova::image
