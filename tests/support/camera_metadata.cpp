/*
 * Builds JPEG metadata byte by byte, so that tests know exactly what a file holds.
 * with_camera_metadata turns its fields into Entry lists, write_ifd lays those out as TIFF
 * directories, and segment wraps the result and the optional XMP, ICC and IPTC payloads for
 * insertion behind the start marker. Numbers pass through be16 and be32, which fixes the byte
 * order as big-endian throughout. xmp_packet stands apart: it makes text that can serve as the xmp
 * field.
 */
#include "support/camera_metadata.h"

#include <cstdint>
#include <tuple>
#include <vector>

namespace kestrova::testing {
namespace {

// Keeps the low 16 bits and drops higher ones: 0x12345 gives the bytes 23 45.
std::string be16(unsigned v) {
    return {static_cast<char>(v >> 8 & 0xff), static_cast<char>(v & 0xff)};
}
std::string be32(unsigned v) {
    return be16(v >> 16) + be16(v & 0xffff);
}

// The length field counts its own two bytes but not the marker, so a 10-byte payload is stored as
// 12. It has 16 bits, which limits a payload to 65533 bytes.
std::string segment(unsigned char marker, const std::string& payload) {
    return std::string{'\xff', static_cast<char>(marker)} + be16(payload.size() + 2) + payload;
}

struct Entry {
    uint16_t tag;
    uint16_t type;      // 2 ASCII, 3 SHORT, 4 LONG, 7 UNDEFINED
    std::string value;  // big-endian bytes; a LONG pointer is patched in by the writer
    uint32_t count;
};

// The count includes the closing NUL: "abc" is stored with count 4.
Entry ascii(uint16_t tag, const std::string& text) {
    return {tag, 2, text + '\0', static_cast<uint32_t>(text.size() + 1)};
}
Entry short_value(uint16_t tag, unsigned value) {
    return {tag, 3, be16(value), 1};
}
Entry long_value(uint16_t tag, unsigned value) {
    return {tag, 4, be32(value), 1};
}

// Appends an IFD at the end of tiff with its out-of-line values after it; returns where the
// IFD begins. next is the following IFD's offset (0 for none).
std::size_t write_ifd(std::string& tiff, const std::vector<Entry>& entries, uint32_t next) {
    const std::size_t start = tiff.size();
    // Out-of-line values start after the 2-byte entry count, 12 bytes per entry and the 4-byte
    // link to the next IFD. With start 8 and three entries that is 8 + 2 + 36 + 4 = 50.
    std::size_t data_at = start + 2 + 12 * entries.size() + 4;
    std::string table = be16(entries.size()), data;
    for (const auto& e : entries) {
        table += be16(e.tag) + be16(e.type) + be32(e.count);
        // A value of up to four bytes sits in the entry itself, left-aligned: SHORT 6 becomes 00
        // 06 00 00.
        if (e.value.size() <= 4) {
            std::string v = e.value;
            v.resize(4, '\0');
            table += v;
        } else {
            table += be32(static_cast<uint32_t>(data_at + data.size()));
            data += e.value;
            // TIFF wants values at even offsets; the padding byte is not part of the entry's
            // count.
            if (data.size() % 2) data += '\0';
        }
    }
    table += be32(next);
    tiff += table + data;
    return start;
}

}  // namespace

// The input must start with its two-byte start marker. Segments it already has stay, behind the
// new ones.
std::string with_camera_metadata(const std::string& jpeg, const CameraMetadata& m) {
    // Laid out as IFD0, then the EXIF IFD, then IFD1 and the thumbnail; IFD0's pointers are
    // known once the later parts are placed, so it is written twice.
    const auto build = [&](uint32_t exif_at, uint32_t ifd1_at, uint32_t thumb_at) {
        // The header is 8 bytes long, so IFD0 follows directly. Offsets count from this "MM", not
        // from the start of the JPEG.
        std::string tiff = "MM" + be16(42) + be32(8);
        std::vector<Entry> ifd0;
        // TIFF requires ascending tags within an IFD, so a new entry has to be added at its place
        // in the order, here and in the EXIF list.
        if (!m.model.empty()) ifd0.push_back(ascii(0x0110, m.model));
        ifd0.push_back(short_value(0x0112, static_cast<unsigned>(m.orientation)));
        if (!m.artist.empty()) ifd0.push_back(ascii(0x013B, m.artist));
        ifd0.push_back(long_value(0x8769, exif_at));
        write_ifd(tiff, ifd0, m.thumbnail.empty() ? 0 : ifd1_at);
        const std::size_t exif_start = tiff.size();
        std::vector<Entry> exif;
        if (!m.capture_date.empty()) exif.push_back(ascii(0x9003, m.capture_date));
        if (m.pixel_width > 0) exif.push_back(long_value(0xA002, m.pixel_width));
        if (m.pixel_height > 0) exif.push_back(long_value(0xA003, m.pixel_height));
        if (!m.serial.empty()) exif.push_back(ascii(0xA431, m.serial));
        write_ifd(tiff, exif, 0);
        const std::size_t ifd1_start = tiff.size();
        if (!m.thumbnail.empty()) {
            write_ifd(tiff,
                      {short_value(0x0103, 6), long_value(0x0201, thumb_at),
                       long_value(0x0202, m.thumbnail.size())},
                      0);
        }
        const std::size_t thumb_start = tiff.size();
        tiff += m.thumbnail;
        return std::tuple(tiff, exif_start, ifd1_start, thumb_start);
    };
    // The first pass only measures. Pointers have a fixed width, so the second pass lands on the
    // same offsets: with only an orientation and a thumbnail, the EXIF IFD is at 38, IFD1 at 44
    // and the thumbnail at 86.
    auto [first, exif_at, ifd1_at, thumb_at] = build(0, 0, 0);
    const std::string tiff = std::get<0>(build(exif_at, ifd1_at, thumb_at));

    // The explicit lengths here and below keep the NULs inside the signatures, where a plain C
    // string would end.
    std::string segments = segment(0xe1, std::string("Exif\0\0", 6) + tiff);
    if (!m.xmp.empty())
        segments += segment(0xe1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + m.xmp);
    // The two 01 bytes say chunk 1 of 1, so the whole profile has to fit into this segment.
    if (!m.icc.empty()) segments += segment(0xe2, std::string("ICC_PROFILE\0\x01\x01", 14) + m.icc);
    if (!m.iptc.empty()) segments += segment(0xed, std::string("Photoshop 3.0\0", 14) + m.iptc);
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// Values are inserted as they stand and must already be valid inside XML attributes. extra lands
// within the Description start tag, so it must bring its own leading whitespace.
std::string xmp_packet(const std::string& rating, const std::string& label,
                       const std::string& extra) {
    std::string attributes;
    if (!rating.empty()) attributes += "\n    xmp:Rating=\"" + rating + "\"";
    if (!label.empty()) attributes += "\n    xmp:Label=\"" + label + "\"";
    return "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"" +
           attributes + extra +
           ">\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

}  // namespace kestrova::testing
