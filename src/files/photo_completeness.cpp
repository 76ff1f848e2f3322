#include "files/photo_completeness.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "files/file_io.h"

namespace kestrova {

namespace {

// Reads fixed-size numbers at offsets, saying "no" instead of reading past the end.
class Bytes {
  public:
    explicit Bytes(std::string_view data, bool little_endian = false)
        : data_(data), little_(little_endian) {}

    std::size_t size() const { return data_.size(); }
    bool has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    std::uint8_t u8(std::size_t at) const { return static_cast<std::uint8_t>(data_[at]); }
    std::uint64_t number(std::size_t at, int width) const {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            const int index = little_ ? width - 1 - i : i;
            value = (value << 8) | u8(at + static_cast<std::size_t>(index));
        }
        return value;
    }
    std::uint64_t u16(std::size_t at) const { return number(at, 2); }
    std::uint64_t u32(std::size_t at) const { return number(at, 4); }
    std::uint64_t u64(std::size_t at) const { return number(at, 8); }
    bool starts_with(std::string_view prefix, std::size_t at = 0) const {
        return has(at, prefix.size()) && data_.substr(at, prefix.size()) == prefix;
    }
    void set_little_endian(bool little) { little_ = little; }
    // The offset of the next 0xFF byte from at on, or size() when there is none.
    std::size_t next_ff(std::size_t at) const {
        if (at >= data_.size()) return data_.size();
        const void* found = std::memchr(data_.data() + at, 0xFF, data_.size() - at);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data_.data())
                     : data_.size();
    }

  private:
    std::string_view data_;
    bool little_;
};

// Markers, segments and entropy-coded data up to the first end-of-image marker. A marker
// segment's length is trusted only as far as the file reaches; the scan data of every scan
// (a progressive JPEG has many) is searched for the next marker that is neither a stuffed 0xFF
// nor a restart marker.
bool whole_jpeg(const Bytes& in) {
    std::size_t at = 2;
    for (;;) {
        while (in.has(at, 1) && in.u8(at) == 0xFF) ++at;  // fill bytes before a marker
        if (!in.has(at, 1)) return false;
        const std::uint8_t marker = in.u8(at++);
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (!in.has(at, 2)) return false;
        const std::uint64_t length = in.u16(at);
        if (length < 2 || !in.has(at, length)) return false;
        at += length;
        if (marker != 0xDA) {
            if (!in.has(at, 1) || in.u8(at) != 0xFF) return false;
            continue;
        }
        // Entropy-coded data: ends at an 0xFF followed by a marker of its own.
        for (;;) {
            at = in.next_ff(at);
            if (!in.has(at, 2)) return false;
            const std::uint8_t next = in.u8(at + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            ++at;  // at the marker's code
            break;
        }
    }
}

bool whole_png(const Bytes& in) {
    std::uint64_t at = 8;
    while (in.has(at, 8)) {
        const std::uint64_t length = in.u32(at);
        const bool end = in.starts_with("IEND", static_cast<std::size_t>(at + 4));
        if (!in.has(at, 12 + length)) return false;  // length, type, data and CRC
        if (end) return true;
        at += 12 + length;
    }
    return false;
}

// Bytes per value of each TIFF field type (0: unknown, whose values are not looked at).
constexpr int TIFF_TYPE_WIDTHS[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};

// Every IFD in the chain lies inside the file, and so does every strip and tile that its
// offsets and byte counts name.
bool whole_tiff(Bytes in) {
    in.set_little_endian(in.starts_with("II"));
    const bool big = in.u16(2) == 43;
    if (big && (!in.has(0, 16) || in.u16(4) != 8)) return false;
    const int entry_size = big ? 20 : 12;
    const int count_size = big ? 8 : 2;
    const int offset_size = big ? 8 : 4;
    std::uint64_t ifd = big ? in.u64(8) : in.u32(4);
    std::set<std::uint64_t> seen;
    bool any_data = false;
    while (ifd != 0) {
        if (!seen.insert(ifd).second || seen.size() > 1000) return false;
        if (!in.has(ifd, count_size)) return false;
        const std::uint64_t entries = in.number(static_cast<std::size_t>(ifd), count_size);
        if (entries > in.size()) return false;
        const std::uint64_t table = ifd + count_size;
        if (!in.has(table, entries * entry_size + offset_size)) return false;
        // Per tag (strip or tile offsets, byte counts): where its values are and how wide.
        struct Values {
            std::uint64_t at = 0, count = 0;
            int width = 0;
        } offsets, counts;
        for (std::uint64_t e = 0; e < entries; ++e) {
            const auto entry = static_cast<std::size_t>(table + e * entry_size);
            const std::uint64_t tag = in.u16(entry);
            const std::uint64_t type = in.u16(entry + 2);
            const int width = type < std::size(TIFF_TYPE_WIDTHS) ? TIFF_TYPE_WIDTHS[type] : 0;
            const std::uint64_t count = in.number(entry + 4, offset_size);
            if (count > in.size()) return false;
            const std::size_t field = entry + 4 + offset_size;
            Values values{field, count, width};
            if (count * width > static_cast<std::uint64_t>(offset_size)) {
                values.at = in.number(field, offset_size);
            }
            // Every value the entry points at lies inside the file too: a writer that puts its
            // directory last leaves its values at the very end.
            if (!in.has(values.at, count * width)) return false;
            if (tag != 273 && tag != 279 && tag != 324 && tag != 325) continue;
            if (width != 2 && width != 4 && width != 8) return false;
            (tag == 273 || tag == 324 ? offsets : counts) = values;
        }
        if (offsets.count != counts.count) return false;
        for (std::uint64_t i = 0; i < offsets.count; ++i) {
            const std::uint64_t start =
                in.number(static_cast<std::size_t>(offsets.at + i * offsets.width), offsets.width);
            const std::uint64_t length =
                in.number(static_cast<std::size_t>(counts.at + i * counts.width), counts.width);
            if (!in.has(start, length)) return false;
            any_data = true;
        }
        ifd = in.number(static_cast<std::size_t>(table + entries * entry_size), offset_size);
    }
    return any_data;
}

// ISO base media boxes from the file type box on, each inside the file, the media data among
// them or the meta box holding its items.
bool whole_heic(const Bytes& in) {
    std::uint64_t at = 0;
    bool meta = false;
    while (at < in.size()) {
        if (!in.has(at, 8)) return false;
        std::uint64_t size = in.u32(static_cast<std::size_t>(at));
        std::uint64_t header = 8;
        if (size == 1) {
            if (!in.has(at, 16)) return false;
            size = in.u64(static_cast<std::size_t>(at + 8));
            header = 16;
        } else if (size == 0) {
            size = in.size() - at;  // the last box, to the end of the file
        }
        if (size < header || !in.has(at, size)) return false;
        if (in.starts_with("meta", static_cast<std::size_t>(at + 4))) meta = true;
        at += size;
    }
    return meta;
}

bool whole_webp(const Bytes& little) {
    return little.has(0, 12) && little.has(8, little.u32(4));
}

// Sub-blocks: a length byte, that many bytes, until a length of 0.
bool skip_sub_blocks(const Bytes& in, std::uint64_t& at) {
    for (;;) {
        if (!in.has(at, 1)) return false;
        const std::uint8_t length = in.u8(static_cast<std::size_t>(at++));
        if (length == 0) return true;
        if (!in.has(at, length)) return false;
        at += length;
    }
}

bool whole_gif(const Bytes& little) {
    const Bytes& in = little;
    if (!in.has(0, 13)) return false;
    std::uint64_t at = 13;
    const std::uint8_t screen_flags = in.u8(10);
    if (screen_flags & 0x80) at += 3u << ((screen_flags & 0x07) + 1);
    for (;;) {
        if (!in.has(at, 1)) return false;
        const std::uint8_t block = in.u8(static_cast<std::size_t>(at++));
        if (block == 0x3B) return true;
        if (block == 0x21) {  // extension: its label, then sub-blocks
            ++at;
            if (!skip_sub_blocks(in, at)) return false;
        } else if (block == 0x2C) {  // image: descriptor, colour table, code size, sub-blocks
            if (!in.has(at, 9)) return false;
            const std::uint8_t flags = in.u8(static_cast<std::size_t>(at + 8));
            at += 9;
            if (flags & 0x80) at += 3u << ((flags & 0x07) + 1);
            ++at;
            if (!skip_sub_blocks(in, at)) return false;
        } else {
            return false;
        }
    }
}

// The file size the header declares; writers that leave it 0 are judged by the pixel rows an
// uncompressed image needs.
bool whole_bmp(const Bytes& little) {
    const Bytes& in = little;
    if (!in.has(0, 30)) return false;
    const std::uint64_t declared = in.u32(2);
    const std::uint64_t pixels_at = in.u32(10);
    if (declared != 0) return in.size() >= declared && pixels_at < declared;
    const auto width = static_cast<std::int32_t>(in.u32(18));
    const auto height = static_cast<std::int32_t>(in.u32(22));
    const std::uint64_t bits = in.u16(28);
    const std::uint64_t compression = in.has(30, 4) ? in.u32(30) : 0;
    if (compression != 0 && compression != 3) return pixels_at < in.size();
    const std::uint64_t row =
        ((static_cast<std::uint64_t>(width < 0 ? -std::int64_t{width} : width) * bits + 31) / 32) *
        4;
    const std::uint64_t rows =
        static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
    return in.has(pixels_at, row * rows);
}

}  // namespace

bool is_whole_photo(std::string_view bytes) {
    const Bytes in(bytes);
    const Bytes little(bytes, true);
    if (in.starts_with("\xFF\xD8\xFF")) return whole_jpeg(in);
    if (in.starts_with("\x89PNG\r\n\x1A\n")) return whole_png(in);
    if (in.starts_with(std::string_view("II*\0", 4)) ||
        in.starts_with(std::string_view("MM\0*", 4)) ||
        in.starts_with(std::string_view("II+\0", 4)) ||
        in.starts_with(std::string_view("MM\0+", 4))) {
        return in.has(0, 8) && whole_tiff(in);
    }
    if (in.starts_with("ftyp", 4)) return whole_heic(in);
    if (in.starts_with("RIFF") && in.starts_with("WEBP", 8)) return whole_webp(little);
    if (in.starts_with("GIF87a") || in.starts_with("GIF89a")) return whole_gif(little);
    if (in.starts_with("BM")) return whole_bmp(little);
    return false;
}

bool is_whole_photo_file(const std::filesystem::path& path) {
    try {
        return is_whole_photo(read_whole_file(path));
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace kestrova
