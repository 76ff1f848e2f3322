/*
 * Builds synthetic test images, encodes them in several file formats, and reads encoded bytes back
 * for checking. Encoded files travel as std::string, zero bytes included, so the result of one
 * function can feed the next: an image is made, encoded, given hand-written metadata, then
 * inspected or decoded. The functions that add metadata to a JPEG insert a segment right behind
 * its two-byte start marker, so the segment added last comes first in the file. The image makers,
 * encode_as and the readers start libvips themselves; helpers that only take an image rely on it
 * having been started to make that image.
 */
#include "support/images.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/library.h"
#include "text/utf8_path.h"

namespace kestrova::testing {
namespace {

// Runs before the first libvips call of the functions that may be a test's entry point, and turns
// a failed start into an exception.
void ensure_vips() {
    if (!image::start_library()) throw std::runtime_error("libvips is not available");
}

// Copies the blob's bytes out and gives up the caller's reference, so a blob passed here must not
// be used afterwards.
std::string take_blob(VipsBlob* blob) {
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    std::string bytes(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

}  // namespace

// Layers coarse shapes, finer texture and slight noise in each band, which gives smooth areas as
// well as detail. The same size and seed ask for the same picture again.
vips::VImage photo_image(int width, int height, int seed) {
    ensure_vips();
    std::vector<vips::VImage> bands;
    for (int b = 0; b < 3; ++b) {
        // Multiplying by 31 keeps the Perlin seeds of different pictures apart: the offsets in use
        // are 0 to 2 for shapes and 7 to 9 for texture, so seed 1 takes 31 to 33 and 38 to 40, and
        // seed 2 starts at 62.
        auto opt = [&](int cell, int s) {
            return vips::VImage::option()->set("cell_size", cell)->set("seed", seed * 31 + s);
        };
        vips::VImage shapes = vips::VImage::perlin(width, height, opt(48, b)).linear(90, 128);
        vips::VImage texture = vips::VImage::perlin(width, height, opt(4, b + 7)).linear(35, 0);
        vips::VImage noise = vips::VImage::gaussnoise(
            width, height, vips::VImage::option()->set("sigma", 10)->set("seed", seed + b));
        // The sum can leave 0 to 255; the cast clips it rather than wrapping round.
        bands.push_back((shapes + texture + noise).cast(VIPS_FORMAT_UCHAR));
    }
    // The bands are joined without a colour meaning, so they are tagged as sRGB. copy_memory
    // computes the pixels once, instead of again for each later use.
    return vips::VImage::bandjoin(bands)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

// Strong noise with no relation between neighbouring pixels, which compresses badly. Seeds step by
// 3, one for each band, so pictures with different seeds share no band: seed 1 uses 3 to 5, seed 2
// uses 6 to 8.
vips::VImage noise_image(int width, int height, int seed) {
    ensure_vips();
    std::vector<vips::VImage> bands;
    for (int b = 0; b < 3; ++b) {
        bands.push_back(vips::VImage::gaussnoise(width, height,
                                                 vips::VImage::option()
                                                     ->set("sigma", 80)
                                                     ->set("mean", 128)
                                                     ->set("seed", seed * 3 + b))
                            .cast(VIPS_FORMAT_UCHAR));
    }
    return vips::VImage::bandjoin(bands)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

// Strips metadata, so a test starts from a plain JPEG and adds only what it needs.
std::string jpeg_bytes(const vips::VImage& image, int quality) {
    ensure_vips();
    return take_blob(
        image.jpegsave_buffer(vips::VImage::option()->set("Q", quality)->set("strip", true)));
}

// A 24-bit BMP written here rather than by libvips, which writes BMP only through ImageMagick,
// which the Windows build's libvips lacks.
std::string bmp_bytes(const vips::VImage& image) {
    // Keeps the first three bands, dropping an alpha band; an image with fewer than three makes
    // libvips throw.
    const vips::VImage rgb = image.extract_band(0, vips::VImage::option()->set("n", 3))
                                 .cast(VIPS_FORMAT_UCHAR)
                                 .copy_memory();
    const unsigned width = static_cast<unsigned>(rgb.width());
    const unsigned height = static_cast<unsigned>(rgb.height());
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const unsigned row_bytes = (width * 3 + 3) / 4 * 4;
    // Writes the low byte first, as BMP wants: le(2, 24) gives 18 00 in hex.
    const auto le = [](int bytes, unsigned value) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
        return out;
    };
    size_t size = 0;
    const auto* pixels = static_cast<const unsigned char*>(rgb.write_to_memory(&size));
    // Pixel data starts at 54, after a 14-byte file header and a 40-byte info header. A 5 x 2
    // image has two rows of 16 bytes, so the file size written here is 54 + 32 = 86.
    std::string out = "BM" + le(4, 54 + row_bytes * height) + le(4, 0) + le(4, 54);
    out += le(4, 40) + le(4, width) + le(4, height) + le(2, 1) + le(2, 24) + le(4, 0) +
           le(4, row_bytes * height) + le(4, 2835) + le(4, 2835) + le(4, 0) + le(4, 0);
    for (unsigned y = height; y-- > 0;) {  // bottom row first
        const unsigned char* row = pixels + static_cast<size_t>(y) * width * 3;
        for (unsigned x = 0; x < width; ++x) {
            // BMP stores blue, green, red, while libvips holds red first.
            out += static_cast<char>(row[x * 3 + 2]);
            out += static_cast<char>(row[x * 3 + 1]);
            out += static_cast<char>(row[x * 3]);
        }
        out.append(row_bytes - width * 3, '\0');
    }
    g_free(const_cast<unsigned char*>(pixels));
    return out;
}

// A GIF on a 6x6x6 colour cube, its LZW codes all literal (a clear code before the table would
// widen them), for builds whose libvips cannot write GIF (Windows': no cgif).
std::string gif_bytes(const vips::VImage& image) {
    const vips::VImage rgb = image.extract_band(0, vips::VImage::option()->set("n", 3))
                                 .cast(VIPS_FORMAT_UCHAR)
                                 .copy_memory();
    const unsigned width = static_cast<unsigned>(rgb.width());
    const unsigned height = static_cast<unsigned>(rgb.height());
    size_t size = 0;
    const auto* pixels = static_cast<const unsigned char*>(rgb.write_to_memory(&size));
    const auto le16 = [](unsigned v) {
        return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    };
    // The flag byte f7 announces a global table of 256 colours, so exactly 256 entries of three
    // bytes must follow.
    std::string out = "GIF89a" + le16(width) + le16(height) + "\xf7" + std::string(2, '\0');
    for (int i = 0; i < 256; ++i) {
        const int level[3] = {i / 36 % 6, i / 6 % 6, i % 6};
        // Six levels in steps of 51 run from 0 to 255. The cube fills entries 0 to 215; the other
        // 40 are black padding that no pixel refers to.
        for (int c : level) out += static_cast<char>(i < 216 ? c * 51 : 0);
    }
    out += ",";
    out += le16(0) + le16(0) + le16(width) + le16(height) + std::string(1, '\0');
    out += '\x08';  // 8-bit codes, sent 9 bits wide
    std::string codes;
    unsigned long bits = 0;
    int held = 0;
    const auto put = [&](unsigned code) {
        // New codes go in above the bits still held, and whole bytes leave from the bottom. At
        // most 7 bits wait between calls, so 16 is the most ever held. The first clear code, 256,
        // sends a 00 byte and leaves one set bit waiting.
        bits |= static_cast<unsigned long>(code) << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8) codes += static_cast<char>(bits & 0xff);
    };
    const unsigned CLEAR = 256, END = 257;
    unsigned since_clear = 0;
    put(CLEAR);
    for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p) {
        const unsigned char* px = pixels + p * 3;
        // Scales each channel to 0 to 5 and forms the table index. For (255, 128, 0) that is 5 *
        // 36 + 3 * 6 + 0 = 198, whose table colour is (255, 153, 0).
        put((px[0] * 6 / 256) * 36 + (px[1] * 6 / 256) * 6 + px[2] * 6 / 256);
        // A decoder adds a table entry for each code after the first since a clear, starting at
        // 258. After 250 codes it has reached 506, still short of the 512 at which codes would
        // grow to 10 bits.
        if (++since_clear == 250) {
            put(CLEAR);
            since_clear = 0;
        }
    }
    put(END);
    // The last bits go out as one byte, with zeros above them.
    if (held > 0) codes += static_cast<char>(bits & 0xff);
    // GIF data comes in blocks of at most 255 bytes, each led by its length; the zero byte written
    // after the loop ends the list.
    for (size_t i = 0; i < codes.size(); i += 255) {
        const std::string block = codes.substr(i, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    out += std::string(1, '\0') + ";";
    g_free(const_cast<unsigned char*>(pixels));
    return out;
}

std::string encode_as(const vips::VImage& image, const std::string& suffix) {
    ensure_vips();
    if (suffix == ".bmp") return bmp_bytes(image);
    // The failed lookup leaves a message in libvips' error buffer, which is cleared so that it
    // does not turn up in a later, unrelated error.
    if (suffix == ".gif" && vips_foreign_find_save_buffer(".gif") == nullptr) {
        vips_error_clear();
        return gif_bytes(image);
    }
    // Names HEVC explicitly and uses the lowest effort, as tests want speed rather than small
    // files.
    if (suffix == ".heic") {
        return take_blob(
            image.heifsave_buffer(vips::VImage::option()
                                      ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)
                                      ->set("effort", 0)));
    }
    void* data = nullptr;
    size_t length = 0;
    image.write_to_buffer(suffix.c_str(), &data, &length);
    std::string bytes(static_cast<const char*>(data), length);
    g_free(data);
    return bytes;
}

// Tries a real 16 x 16 encode, because the HEIF saver can be present without an HEVC encoder
// behind it. Only libvips errors count as a no; a library that fails to start still throws.
bool can_encode_heic() {
    try {
        encode_as(photo_image(16, 16), ".heic");
        return true;
    } catch (const vips::VError&) {
        vips_error_clear();
        return false;
    }
}

std::string palette_png(const vips::VImage& image) {
    ensure_vips();
    return take_blob(image.pngsave_buffer(vips::VImage::option()->set("palette", true)));
}

// Expects a JPEG that begins with its two-byte start marker. The string lengths are spelled out
// because the literals contain zero bytes, at which a plain conversion would stop.
std::string with_exif_orientation(const std::string& jpeg, int value) {
    // Big-endian TIFF header, one IFD entry: tag 274, type SHORT, count 1, value.
    const std::string tiff =
        std::string("MM\0\x2a\0\0\0\x08", 8) + std::string("\0\x01", 2) +
        std::string("\x01\x12\0\x03\0\0\0\x01", 8) +
        std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)} +
        std::string("\0\0", 2) + std::string("\0\0\0\0", 4);
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    // A segment's length counts its own two bytes but not the marker: 6 + 26 bytes of content give
    // 34.
    const size_t length = app1.size() + 2;
    const std::string segment =
        std::string("\xff\xe1", 2) +
        std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xff)} + app1;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

namespace {

// The length field has 16 bits and counts itself, so a payload may have at most 65533 bytes.
std::string segment(unsigned char marker, const std::string& payload) {
    const size_t length = payload.size() + 2;
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xff)} +
           payload;
}

std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}
std::string le32(unsigned v) {
    return le16(v & 0xffff) + le16(v >> 16);
}

std::string be32(unsigned v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

}  // namespace

std::string with_exif(const std::string& jpeg, int orientation, const std::string& capture_date) {
    // IFD0 at 8: Orientation, then a pointer to the EXIF IFD at 38; its one entry points at the
    // date at 56.
    std::string tiff = std::string("II\x2a\0", 4) + le32(8);
    // Each IFD is a 2-byte count, 12 bytes per entry and a 4-byte link to the next. Two entries
    // from offset 8 end at 8 + 2 + 24 + 4 = 38, and the one-entry EXIF IFD ends at 38 + 18 = 56.
    // Adding an entry shifts both offsets.
    tiff += le16(2) + le16(0x0112) + le16(3) + le32(1) + le16(orientation) + le16(0);
    tiff += le16(0x8769) + le16(4) + le32(1) + le32(38) + le32(0);
    tiff += le16(1) + le16(0x9003) + le16(2) + le32(20) + le32(56) + le32(0);
    std::string date = capture_date;
    // The entry declares 20 bytes: the 19 characters of "YYYY:MM:DD HH:MM:SS" and a closing zero.
    // Shorter text is filled up with zeros, longer text is cut.
    date.resize(20, '\0');
    tiff += date;
    return jpeg.substr(0, 2) + segment(0xe1, std::string("Exif\0\0", 6) + tiff) + jpeg.substr(2);
}

std::string with_icc_profile(const std::string& jpeg, const std::string& profile) {
    // The two 01 bytes mean chunk 1 of 1, so the profile must fit in one segment: at most 65533 -
    // 14 = 65519 bytes.
    const std::string payload = std::string("ICC_PROFILE\0\x01\x01", 14) + profile;
    return jpeg.substr(0, 2) + segment(0xe2, payload) + jpeg.substr(2);
}

// The profile names a colour space but has no tags that describe its colours, so it suits checks
// of the name or of the bytes being kept, not colour conversion.
std::string adobe_rgb_like_profile() {
    // Header (128 bytes) and a tag table with one 'desc' tag.
    const std::string description = "Adobe RGB (1998) compatible";
    std::string desc = "desc" + std::string(4, '\0') + be32(description.size() + 1) + description +
                       std::string(1, '\0') + std::string(12, '\0') + std::string(67, '\0');
    while (desc.size() % 4) desc += '\0';
    std::string header(128, '\0');
    // Header, tag count and one 12-byte tag entry come to 144 bytes, which is also the offset of
    // the description. With the description padded to 120 bytes the total is 264.
    const unsigned size = 128 + 4 + 12 + static_cast<unsigned>(desc.size());
    header.replace(0, 4, be32(size));
    header.replace(8, 4, std::string("\x02\x10\0\0", 4));
    header.replace(12, 4, "mntr");
    header.replace(16, 4, "RGB ");
    header.replace(20, 4, "XYZ ");
    header.replace(36, 4, "acsp");
    // ICC fixed-point numbers with 16 fraction bits: 63190 / 65536 is about 0.9642.
    header.replace(68, 12, be32(63190) + be32(65536) + be32(54061));  // D50
    return header + be32(1) + "desc" + be32(128 + 4 + 12) + be32(desc.size()) + desc;
}

// Changes only the size in the frame header; the compressed data stays as it was, so the file
// claims dimensions its pixels do not have. Width and height must each fit in 16 bits.
std::string with_claimed_size(const std::string& jpeg, int width, int height) {
    std::string out = jpeg;
    // Starts behind the start marker and goes from segment to segment; the bound keeps the reads
    // and writes up to i + 8 inside the data.
    for (size_t i = 2; i + 9 < out.size();) {
        if (static_cast<unsigned char>(out[i]) != 0xff) throw std::runtime_error("bad JPEG marker");
        const unsigned char marker = static_cast<unsigned char>(out[i + 1]);
        const size_t length =
            (static_cast<unsigned char>(out[i + 2]) << 8) | static_cast<unsigned char>(out[i + 3]);
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) {
            // Behind marker, length and the precision byte come height, then width, high byte
            // first: a height of 40000 becomes 9c 40.
            out[i + 5] = static_cast<char>(height >> 8);
            out[i + 6] = static_cast<char>(height & 0xff);
            out[i + 7] = static_cast<char>(width >> 8);
            out[i + 8] = static_cast<char>(width & 0xff);
            return out;
        }
        // The length leaves out the two marker bytes, hence the 2: a segment of length 16 moves i
        // on by 18.
        i += 2 + length;
    }
    throw std::runtime_error("no JPEG frame header found");
}

ImageInfo inspect(const std::string& bytes) {
    ensure_vips();
    vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    ImageInfo info;
    info.width = image.width();
    info.height = image.height();
    info.bands = image.bands();
    info.format = image.format();
    info.interpretation = image.interpretation();
    // Asking libvips for a field that is not there throws, so each optional field is looked up by
    // type first, where 0 means absent.
    info.loader = image.get_typeof("vips-loader") ? image.get_string("vips-loader") : "";
    info.has_exif = image.get_typeof("exif-data") != 0;
    if (image.get_typeof(VIPS_META_ORIENTATION) != 0)
        info.orientation = image.get_int(VIPS_META_ORIENTATION);
    // libvips appends a description in brackets to EXIF text; the first 19 characters are the date
    // itself.
    if (image.get_typeof("exif-ifd2-DateTimeOriginal") != 0)
        info.capture_date =
            std::string(image.get_string("exif-ifd2-DateTimeOriginal")).substr(0, 19);
    info.has_icc = image.get_typeof(VIPS_META_ICC_NAME) != 0;
    if (info.has_icc) {
        size_t length = 0;
        const void* data = image.get_blob(VIPS_META_ICC_NAME, &length);
        info.icc.assign(static_cast<const char*>(data), length);
    }
    return info;
}

// libvips decodes lazily and reads from the caller's buffer without copying it. copy_memory
// decodes everything now, so the image may outlive bytes, and damaged pixel data shows up here.
vips::VImage decode(const std::string& bytes) {
    ensure_vips();
    return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

// Turns pixels stored under an EXIF orientation upright. Values 5 to 8 swap the sides: 40 x 30
// stored with 6 becomes 30 x 40. 1 and unknown values leave the image alone.
vips::VImage undo_orientation(const vips::VImage& stored, int orientation) {
    switch (orientation) {
        case 2:
            return stored.fliphor();
        case 3:
            return stored.rot180();
        case 4:
            return stored.flipver();
        case 5:
            // A clockwise quarter turn, then a mirror, swaps rows with columns, which is what 5
            // calls for; the order of the two steps matters.
            return stored.rot90().fliphor();
        case 6:
            return stored.rot90();
        case 7:
            return stored.rot270().fliphor();
        case 8:
            return stored.rot270();
        default:
            return stored;
    }
}

// Averages over all pixels and bands, in pixel-value units: 10 and 20 against 12 and 14 give (2 +
// 6) / 2 = 4. libvips pads the smaller image with zeros, so compare dimensions separately.
double mean_difference(const vips::VImage& a, const vips::VImage& b) {
    return (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT)).abs().avg();
}

RgbPixels::RgbPixels(const vips::VImage& image) {
    const vips::VImage rgb = image.cast(VIPS_FORMAT_UCHAR);
    // Refuses grey or alpha images, as the buffer is handed on as tightly packed three-byte
    // pixels.
    if (rgb.bands() != 3) throw std::runtime_error("RgbPixels needs three bands");
    size_t size = 0;
    void* data = rgb.write_to_memory(&size);
    bytes_.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    g_free(data);
    image_.width = rgb.width();
    image_.height = rgb.height();
    // Points into bytes_, so bytes_ must not be resized while image_ is in use.
    image_.pixels = bytes_.data();
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers it too.
    if (!out) throw std::runtime_error("cannot write " + utf8_of(path));
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + utf8_of(path));
    // Reads through the raw buffer, which keeps whitespace bytes that formatted reading would
    // skip; an empty file gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kestrova::testing
