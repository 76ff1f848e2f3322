/*
 * Reads a JPEG's frame size, density, EXIF and ICC profile by walking its marker segments, without
 * libjpeg. read_jpeg_header steps from marker to marker by their stated lengths and checks each
 * length against the data before using it. exif_orientation then works on the EXIF payload
 * collected there, using TiffReader for byte order and bounds, and is_rgb_profile looks at the
 * joined profile.
 */
#include "image/jpeg_header.h"

#include <cstdint>
#include <map>

namespace kestrova::image {
namespace {

constexpr std::string_view EXIF_SIGNATURE{"Exif\0\0", 6};
constexpr std::string_view ICC_SIGNATURE{"ICC_PROFILE\0", 12};
constexpr std::string_view JFIF_SIGNATURE{"JFIF\0", 5};

unsigned byte_at(std::string_view s, std::size_t i) {
    // char may be signed, so without the cast a 0xFF byte would become a huge unsigned number.
    return static_cast<unsigned char>(s[i]);
}

unsigned big_endian_16(std::string_view s, std::size_t i) {
    return byte_at(s, i) << 8 | byte_at(s, i + 1);
}

bool is_frame_marker(unsigned marker) {
    // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Reads whole numbers from a TIFF structure in its own byte order, refusing reads past its end.
class TiffReader {
  public:
    explicit TiffReader(std::string_view tiff) : tiff_(tiff) {}
    bool valid() const {
        return tiff_.size() >= 8 && (tiff_.substr(0, 2) == "II" || tiff_.substr(0, 2) == "MM") &&
               u16(2) == 42;
    }
    bool fits(std::size_t offset, std::size_t length) const {
        // Subtracting from the size avoids the overflow that offset + length could cause. With 100
        // bytes, offset 96 and length 4 fit, offset 97 does not.
        return offset <= tiff_.size() && length <= tiff_.size() - offset;
    }
    uint32_t u16(std::size_t at) const { return read(at, 2); }
    uint32_t u32(std::size_t at) const { return read(at, 4); }

  private:
    // Gives 0 for a read past the end, so callers that must tell this from a stored 0 call fits
    // first. In an "II" file the bytes 12 01 (hex) are taken last to first and give 0x0112, which
    // is 274.
    uint32_t read(std::size_t at, int length) const {
        if (!fits(at, static_cast<std::size_t>(length))) return 0;
        uint32_t value = 0;
        for (int i = 0; i < length; ++i) {
            const int index = tiff_[0] == 'I' ? length - 1 - i : i;
            value = value << 8 | byte_at(tiff_, at + static_cast<std::size_t>(index));
        }
        return value;
    }
    std::string_view tiff_;
};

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
            // Moves one byte only, because the next 0xFF may be the one that starts the marker.
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // scan data (or the end) follows
        // The length counts its own two bytes but not the marker. A length of 16 means 14 bytes of
        // payload, and the next marker 18 bytes on.
        const std::size_t length = big_endian_16(data, at + 2);
        if (length < 2 || at + 2 + length > data.size()) return std::nullopt;
        const std::string_view payload = data.substr(at + 4, length - 2);
        // A frame payload holds the precision in byte 0, height in 1 and 2, width in 3 and 4, and
        // the component count in 5.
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
            // The sequence number and chunk count follow the 12-byte signature. The first chunk
            // seen fixes the count; chunks that state another are ignored, and a repeated sequence
            // number replaces the earlier chunk.
            const unsigned sequence = byte_at(payload, 12), count = byte_at(payload, 13);
            if (icc_count == 0) icc_count = count;
            if (count == icc_count) icc_chunks[sequence] = payload.substr(14);
        }
        at += 2 + length;
    }
    if (!have_frame) return std::nullopt;
    // A profile with a chunk missing or numbered oddly is no profile: leave it out.
    if (icc_count > 0 && icc_chunks.size() == icc_count && icc_chunks.begin()->first == 1 &&
        icc_chunks.rbegin()->first == icc_count) {
        // The map's keys are distinct and sorted, so the right size, first key and last key
        // together prove that no chunk is missing. Keys 1, 2, 4 with a count of 3 fail on the last
        // key.
        for (const auto& [sequence, chunk] : icc_chunks) header.metadata.icc += chunk;
    }
    return header;
}

int exif_orientation(std::string_view exif) {
    if (!exif.starts_with(EXIF_SIGNATURE)) return 1;
    const TiffReader tiff(exif.substr(EXIF_SIGNATURE.size()));
    if (!tiff.valid()) return 1;
    // Offsets inside the structure count from the TIFF header, not from the EXIF signature; bytes
    // 4 to 7 give the position of IFD0.
    const std::size_t ifd = tiff.u32(4);
    if (!tiff.fits(ifd, 2)) return 1;
    const std::size_t entries = tiff.u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow a two-byte count: with the IFD at 8, entry 2 starts at 34.
        const std::size_t entry = ifd + 2 + 12 * i;
        if (!tiff.fits(entry, 12)) return 1;
        if (tiff.u16(entry) != 274) continue;
        const uint32_t type = tiff.u16(entry + 2);
        // Values of up to four bytes are stored in the entry itself, in its last four bytes.
        const std::size_t value = entry + 8;
        uint32_t orientation = 0;
        if (type == 3 || type == 8) {  // SHORT, SSHORT
            orientation = tiff.u16(value);
            // Extends the sign, so 0xFFFF comes back as -1 and not 65535.
            if (type == 8) orientation = static_cast<uint32_t>(static_cast<int16_t>(orientation));
        } else if (type == 4 || type == 9) {  // LONG, SLONG
            orientation = tiff.u32(value);
        } else if (type == 1 || type == 6 || type == 7) {  // BYTE, SBYTE, UNDEFINED
            // This indexes exif and not the TIFF part, hence the added signature size; the fits
            // check on the entry covers the byte.
            orientation = byte_at(exif, EXIF_SIGNATURE.size() + value);
        } else {
            return 1;
        }
        const int result = static_cast<int>(orientation);
        return result == 0 ? 1 : result;
    }
    return 1;
}

bool is_rgb_profile(std::string_view icc) {
    // An ICC header is 128 bytes long and names the data colour space in bytes 16 to 19, padded
    // with a space.
    return icc.size() >= 128 && icc.substr(16, 4) == "RGB ";
}

}  // namespace kestrova::image
