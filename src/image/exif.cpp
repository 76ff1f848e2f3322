/*
 * Reads the orientation, camera model and body serial from an EXIF block, and edits such a block
 * when its image is turned. The public functions check the signature, then lay a Tiff view over
 * the bytes after it, so offsets count from the TIFF header and not from the start of the block.
 * Directories are reached from the offset at byte 4, and the Exif directory through a pointer
 * entry in the first one. Reads beyond the end give 0, an empty text or no value, which lets
 * callers follow offsets from the file without checking each one.
 */
#include "image/exif.h"

#include <cstdint>
#include <optional>

namespace kestrova::image {
namespace {

constexpr uint32_t TAG_MODEL = 0x0110;
constexpr uint32_t TAG_ORIENTATION = 274;
// The entry's value is the offset of a second directory, where the serial and the pixel dimensions
// are looked up.
constexpr uint32_t TAG_EXIF_IFD = 0x8769;
constexpr uint32_t TAG_PIXEL_X = 0xA002;
constexpr uint32_t TAG_PIXEL_Y = 0xA003;
constexpr uint32_t TAG_BODY_SERIAL = 0xA431;

constexpr uint32_t TYPE_BYTE = 1, TYPE_ASCII = 2, TYPE_SHORT = 3, TYPE_LONG = 4, TYPE_SBYTE = 6,
                   TYPE_UNDEFINED = 7, TYPE_SSHORT = 8, TYPE_SLONG = 9;

// Reads and writes whole numbers in a TIFF structure in its own byte order, refusing to touch
// anything past its end.
class Tiff {
  public:
    // Keeps a view, not a copy: the bytes must outlive this object and stay at the same address.
    explicit Tiff(std::string_view tiff) : tiff_(tiff) {}
    bool valid() const {
        return tiff_.size() >= 8 && (tiff_.substr(0, 2) == "II" || tiff_.substr(0, 2) == "MM") &&
               u16(2) == 42;
    }
    bool fits(std::size_t offset, std::size_t length) const {
        // Subtracting after the first comparison cannot wrap, whereas offset + length could for
        // huge values.
        return offset <= tiff_.size() && length <= tiff_.size() - offset;
    }
    uint32_t u16(std::size_t at) const { return read(at, 2); }
    uint32_t u32(std::size_t at) const { return read(at, 4); }
    std::string_view bytes(std::size_t at, std::size_t length) const {
        return fits(at, length) ? tiff_.substr(at, length) : std::string_view();
    }

    // The byte offsets of an IFD's 12-byte entries, or none when the IFD does not fit.
    std::optional<std::size_t> entry_count(std::size_t ifd) const {
        // Returns the number of entries, not their offsets. Offset 0 means no directory. The size
        // checked is 12 bytes per entry plus the 4-byte link to the next directory, so 10 entries
        // need 124 bytes after the count.
        if (ifd == 0 || !fits(ifd, 2)) return std::nullopt;
        const std::size_t count = u16(ifd);
        if (!fits(ifd + 2, 12 * count + 4)) return std::nullopt;
        return count;
    }
    // Gives the offset of the first entry with this tag; from there the type is at +2, the count
    // at +4 and the value at +8.
    std::optional<std::size_t> find(std::size_t ifd, uint32_t tag) const {
        const auto count = entry_count(ifd);
        if (!count) return std::nullopt;
        for (std::size_t i = 0; i < *count; ++i) {
            const std::size_t entry = ifd + 2 + 12 * i;
            if (u16(entry) == tag) return entry;
        }
        return std::nullopt;
    }

    // An ASCII entry's text, cut at its first NUL.
    std::string text(std::size_t entry) const {
        if (u16(entry + 2) != TYPE_ASCII) return {};
        const std::size_t length = u32(entry + 4);
        // Up to 4 characters sit in the entry itself; a longer text is stored elsewhere and the
        // field holds its offset.
        const std::string_view value =
            length <= 4 ? bytes(entry + 8, length) : bytes(u32(entry + 8), length);
        return std::string(value.substr(0, value.find('\0')));
    }

  private:
    uint32_t read(std::size_t at, int length) const {
        if (!fits(at, static_cast<std::size_t>(length))) return 0;
        uint32_t value = 0;
        for (int i = 0; i < length; ++i) {
            // Takes the most significant byte first: for "II" the bytes 12 01 are read from the
            // back and give 0x0112, for "MM" the same value is stored as 01 12.
            const int index = tiff_[0] == 'I' ? length - 1 - i : i;
            value = value << 8 |
                    static_cast<unsigned char>(tiff_[at + static_cast<std::size_t>(index)]);
        }
        return value;
    }
    std::string_view tiff_;
};

// Writes value at at in tiff's byte order over length bytes (already known to fit).
void write(std::string& tiff, std::size_t at, int length, uint32_t value) {
    for (int i = 0; i < length; ++i) {
        // The value's lowest byte goes first for "II" and last for "MM": 1 over two bytes becomes
        // 01 00 or 00 01.
        const int index = tiff[0] == 'I' ? i : length - 1 - i;
        tiff[at + static_cast<std::size_t>(index)] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(' ');
    // Handles empty and all-space text, so the last search below is sure to find a character.
    if (first == std::string::npos) return {};
    text.erase(0, first);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

int exif_orientation(std::string_view exif) {
    if (!exif.starts_with(EXIF_SIGNATURE)) return 1;
    const Tiff tiff(exif.substr(EXIF_SIGNATURE.size()));
    if (!tiff.valid()) return 1;
    const std::size_t ifd = tiff.u32(4);
    if (!tiff.fits(ifd, 2)) return 1;
    const std::size_t entries = tiff.u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        // Checked entry by entry, unlike entry_count: a directory cut short still yields an
        // orientation that comes before the cut.
        if (!tiff.fits(entry, 12)) return 1;
        if (tiff.u16(entry) != TAG_ORIENTATION) continue;
        const uint32_t type = tiff.u16(entry + 2);
        const std::size_t value = entry + 8;
        uint32_t orientation = 0;
        if (type == TYPE_SHORT || type == TYPE_SSHORT) {
            orientation = tiff.u16(value);
            if (type == TYPE_SSHORT)
                orientation = static_cast<uint32_t>(static_cast<int16_t>(orientation));
        } else if (type == TYPE_LONG || type == TYPE_SLONG) {
            orientation = tiff.u32(value);
        } else if (type == TYPE_BYTE || type == TYPE_SBYTE || type == TYPE_UNDEFINED) {
            // A one-byte value is the first byte of the field in either byte order. The index is
            // into exif, so the signature's length is added back; the entry was found to fit
            // above.
            orientation = static_cast<unsigned char>(exif[EXIF_SIGNATURE.size() + value]);
        } else {
            return 1;
        }
        const int result = static_cast<int>(orientation);
        // Zero counts as 1; other values, even negative or above 8, go to the caller as they are.
        return result == 0 ? 1 : result;
    }
    return 1;
}

CameraBody exif_camera_body(std::string_view exif) {
    CameraBody body;
    if (!exif.starts_with(EXIF_SIGNATURE)) return body;
    const Tiff tiff(exif.substr(EXIF_SIGNATURE.size()));
    if (!tiff.valid()) return body;
    const std::size_t ifd0 = tiff.u32(4);
    if (const auto model = tiff.find(ifd0, TAG_MODEL)) body.model = trimmed(tiff.text(*model));
    if (const auto pointer = tiff.find(ifd0, TAG_EXIF_IFD)) {
        // A pointer of 0 or past the end makes find return nothing, and the model already read is
        // kept.
        if (const auto serial = tiff.find(tiff.u32(*pointer + 8), TAG_BODY_SERIAL))
            body.serial = trimmed(tiff.text(*serial));
    }
    return body;
}

std::string exif_upright(std::string exif, bool swapped_sides) {
    if (!std::string_view(exif).starts_with(EXIF_SIGNATURE)) return exif;
    // The view below looks into this copy, so edits must keep its length: a reallocation would
    // leave the view dangling.
    std::string tiff_bytes = exif.substr(EXIF_SIGNATURE.size());
    const Tiff tiff(tiff_bytes);
    if (!tiff.valid()) return exif;
    const std::size_t ifd0 = tiff.u32(4);
    const auto count = tiff.entry_count(ifd0);
    // Past this point the entries and the link after them are known to lie inside the block, which
    // write does not check itself.
    if (!count) return exif;

    if (const auto entry = tiff.find(ifd0, TAG_ORIENTATION)) {
        const uint32_t type = tiff.u16(*entry + 2);
        const int length = type == TYPE_SHORT || type == TYPE_SSHORT ? 2
                           : type == TYPE_LONG || type == TYPE_SLONG ? 4
                                                                     : 1;
        // A single value sits in the entry itself, left-justified; nothing else is read there.
        write(tiff_bytes, *entry + 8, 4, 0);
        write(tiff_bytes, *entry + 8, length, 1);
        if (type != TYPE_SHORT) write(tiff_bytes, *entry + 2, 2, TYPE_SHORT);
        write(tiff_bytes, *entry + 4, 4, 1);
    }
    // IFD1 is the thumbnail: with no link to it, readers see none, instead of a sideways one.
    write(tiff_bytes, ifd0 + 2 + 12 * *count, 4, 0);

    if (swapped_sides) {
        if (const auto pointer = tiff.find(ifd0, TAG_EXIF_IFD)) {
            const std::size_t exif_ifd = tiff.u32(*pointer + 8);
            const auto x = tiff.find(exif_ifd, TAG_PIXEL_X);
            const auto y = tiff.find(exif_ifd, TAG_PIXEL_Y);
            // With only one of the two present there is nothing to swap, and both stay as they
            // are.
            if (x && y) {
                // Swap the two entries' type, count and value, keeping each entry's tag.
                const std::string x_rest = tiff_bytes.substr(*x + 2, 10);
                // Ten bytes are type (2), count (4) and value (4). The type must move too, as one
                // side may be a SHORT and the other a LONG. Equal lengths keep the offsets and the
                // view valid.
                tiff_bytes.replace(*x + 2, 10, tiff_bytes, *y + 2, 10);
                tiff_bytes.replace(*y + 2, 10, x_rest);
            }
        }
    }
    exif.replace(EXIF_SIGNATURE.size(), std::string::npos, tiff_bytes);
    return exif;
}

}  // namespace kestrova::image
