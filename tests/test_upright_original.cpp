// Turning a photo upright keeps it the photographer's original: lossless where the JPEG allows,
// and with its EXIF, XMP, IPTC and colour profile either way.

#include <gtest/gtest.h>

#include "image/image.h"
#include "support/camera_metadata.h"
#include "support/images.h"

namespace ki = kestrova::image;
namespace kt = kestrova::testing;

namespace {

// The largest difference of a single band value; 0.0 means that the pixels are identical.
double max_difference(const vips::VImage& a, const vips::VImage& b) {
    return (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT)).abs().max();
}

// An EXIF field's value as libvips gives it, without the type it adds in brackets.
std::string field(const vips::VImage& image, const char* name) {
    // An absent field gives an empty string, where get_string would throw. The check that the
    // thumbnail is gone relies on this.
    if (image.get_typeof(name) == 0) return {};
    const std::string text = image.get_string(name);
    // Cuts at the first " (", so a value that itself holds one would come back short. Without one,
    // find gives npos and the whole text is kept.
    return text.substr(0, text.find(" ("));
}

std::string blob(const vips::VImage& image, const char* name) {
    if (image.get_typeof(name) == 0) return {};
    size_t length = 0;
    const void* data = image.get_blob(name, &length);
    // Built with an explicit length because the data may hold zero bytes, and copied because the
    // image owns the memory.
    return std::string(static_cast<const char*>(data), length);
}

// The orientation is written to both the EXIF and the XMP, so a turn that resets only one of them
// is noticed. The pixel sizes are those before the turn.
kt::CameraMetadata camera(int orientation, int width, int height) {
    kt::CameraMetadata m;
    m.orientation = orientation;
    m.model = "NIKON Z 6_2";
    m.serial = "6012345";
    m.capture_date = "2027:01:02 14:03:22";
    m.artist = "Ana Petrova";
    m.pixel_width = width;
    m.pixel_height = height;
    m.thumbnail = kt::jpeg_bytes(kt::photo_image(16, 8, 3), 80);
    m.xmp = kt::xmp_packet("4", "Red",
                           "\n    tiff:Orientation=\"" + std::to_string(orientation) + "\"");
    static constexpr char IPTC[] = "8BIM\x04\x04\0\0\0\0\0\x0b\x1c\x02\x50\0\x05Petro\0";
    // The block holds zero bytes, so its length comes from sizeof; the one taken off is the
    // literal's own terminator.
    m.iptc = std::string(IPTC, sizeof IPTC - 1);
    m.icc = kt::adobe_rgb_like_profile();
    return m;
}

struct Source {
    const char* name;
    int width, height;
    const char* chroma;  // libvips' subsample_mode
    bool progressive;
    bool lossless;  // whether the edge blocks allow a lossless turn
};

// Strips the metadata, so what the tests find later was put there by with_camera_metadata or by
// the turn.
std::string encoded(const Source& s) {
    const vips::VImage image = kt::photo_image(s.width, s.height, 7);
    void* data = nullptr;
    size_t length = 0;
    image.write_to_buffer(".jpg", &data, &length,
                          vips::VImage::option()
                              ->set("Q", 92)
                              ->set("interlace", s.progressive)
                              ->set("subsample_mode", s.chroma)
                              ->set("strip", true));
    std::string bytes(static_cast<const char*>(data), length);
    // The buffer that write_to_buffer fills belongs to the caller; the bytes were copied out
    // above.
    g_free(data);
    return bytes;
}

}  // namespace

TEST(UprightOriginal, EveryTurnKeepsTheMetadataAndIsLosslessWhereBlocksAllow) {
    // With 4:2:0 the blocks are 16 pixels square: 96x64 is 6 by 4 of them, while 100x70 leaves 4
    // columns and 6 rows over. With 4:4:4 they are 8 pixels square, and 96x64 fits again.
    const std::vector<Source> sources = {
        {"4:2:0 baseline", 96, 64, "on", false, true},
        {"4:4:4 progressive", 96, 64, "off", true, true},
        {"4:2:0, edges not whole blocks", 100, 70, "on", false, false},
    };
    for (const auto& source : sources) {
        const std::string plain = encoded(source);
        const vips::VImage stored = kt::decode(plain);
        // Starts at 2, since orientation 1 needs no turn.
        for (int orientation = 2; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(source.name) + ", orientation " + std::to_string(orientation));
            const auto m = camera(orientation, source.width, source.height);
            const std::string original = kt::with_camera_metadata(plain, m);
            const auto turned = ki::upright_keeping_metadata(original, 95);
            ASSERT_TRUE(turned);
            // A transpose leaves partial edge blocks at the right and bottom, where they may be.
            EXPECT_EQ(turned->lossless, source.lossless || orientation == 5);

            const vips::VImage out = kt::decode(turned->bytes);
            const vips::VImage expected = kt::undo_orientation(stored, orientation);
            ASSERT_EQ(std::pair(out.width(), out.height()),
                      std::pair(expected.width(), expected.height()));
            // The lossless sources may differ by rounding alone; the wider limit leaves room for a
            // second JPEG encoding.
            EXPECT_LT(kt::mean_difference(out, expected), source.lossless ? 0.5 : 3.0);

            EXPECT_EQ(out.get_int(VIPS_META_ORIENTATION), 1);
            EXPECT_EQ(field(out, "exif-ifd0-Model"), "NIKON Z 6_2");
            EXPECT_EQ(field(out, "exif-ifd0-Artist"), "Ana Petrova");
            EXPECT_EQ(field(out, "exif-ifd2-DateTimeOriginal"), "2027:01:02 14:03:22");
            EXPECT_EQ(field(out, "exif-ifd2-BodySerialNumber"), "6012345");
            // Orientations 5 to 8 swap the sides, so a 96x64 photo with orientation 6 must
            // afterwards state a width of 64.
            const bool sideways = orientation >= 5;
            EXPECT_EQ(field(out, "exif-ifd2-PixelXDimension"),
                      std::to_string(sideways ? source.height : source.width));
            EXPECT_EQ(field(out, "exif-ifd1-Compression"), "") << "the sideways thumbnail is gone";
            const std::string xmp = blob(out, VIPS_META_XMP_NAME);
            EXPECT_NE(xmp.find("xmp:Rating=\"4\""), std::string::npos);
            EXPECT_NE(xmp.find("tiff:Orientation=\"1\""), std::string::npos);
            EXPECT_EQ(blob(out, VIPS_META_IPTC_NAME).find("Petro") == std::string::npos, false);
            EXPECT_TRUE(blob(out, VIPS_META_ICC_NAME) == m.icc);

            EXPECT_FALSE(ki::upright_keeping_metadata(turned->bytes, 95))
                << "upright now: a second turn changes nothing";
        }
    }
}

TEST(UprightOriginal, ALosslessTurnHoldsTheOriginalsCoefficients) {
    // Turned one way and back, the photo decodes to exactly the original's pixels: nothing was
    // quantised again on the way. (Compared with the decoded original turned, the pixels differ
    // by the decoder's rounding alone, which the table above bounds.)
    const std::string plain = encoded({"", 96, 64, "on", false, true});
    const auto turned =
        ki::upright_keeping_metadata(kt::with_camera_metadata(plain, camera(6, 96, 64)), 95);
    ASSERT_TRUE(turned && turned->lossless);
    // Orientation 6 is undone by a quarter turn clockwise and 8 by three quarters, so the two
    // together make a full turn and the pixels can be compared in place.
    const std::string back_again = kt::with_exif_orientation(turned->bytes, 8);
    const auto restored = ki::upright_keeping_metadata(back_again, 95);
    ASSERT_TRUE(restored && restored->lossless);
    EXPECT_EQ(max_difference(kt::decode(restored->bytes), kt::decode(plain)), 0.0);
}

// An empty result tells the caller to keep the bytes it has. It covers a photo without an
// orientation, one marked 1, and data that cannot be decoded, which must not throw.
TEST(UprightOriginal, UprightAndUnreadablePhotosAreLeftAlone) {
    const std::string plain = encoded({"", 96, 64, "on", false, true});
    EXPECT_FALSE(ki::upright_keeping_metadata(plain, 95));
    EXPECT_FALSE(
        ki::upright_keeping_metadata(kt::with_camera_metadata(plain, camera(1, 96, 64)), 95));
    EXPECT_FALSE(ki::upright_keeping_metadata("not a photo", 95));
    // Orientation 6 would call for a turn, so in the next check it is the missing half of the file
    // that prevents it.
    const std::string sideways = kt::with_camera_metadata(plain, camera(6, 96, 64));
    EXPECT_FALSE(ki::upright_keeping_metadata(sideways.substr(0, sideways.size() / 2), 95));
}
