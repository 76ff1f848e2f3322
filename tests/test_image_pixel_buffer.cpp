#include <gtest/gtest.h>

#include <cstring>

#include "image/codec.h"
#include "image/library.h"
#include "image/pixel_buffer.h"
#include "support/images.h"

using namespace kestrova::image;
namespace kt = kestrova::testing;

namespace {

std::string raw_pixels(const vips::VImage& image) {
    size_t size = 0;
    void* bytes = image.write_to_memory(&size);
    std::string out(static_cast<const char*>(bytes), size);
    g_free(bytes);
    return out;
}

}  // namespace

// The direct decoder must hand the ladder exactly libvips' pixels and resolution, whatever the
// JPEG's layout; layouts it does not take (grey) and data it warns about go to libvips.
TEST(PixelBufferCodec, DecodesExactlyAsTheImageLibraryDoes) {
    ASSERT_TRUE(library_available());
    const vips::VImage photo = kt::photo_image(301, 203, 5);
    const vips::VImage grey = photo.colourspace(VIPS_INTERPRETATION_B_W);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"4:2:0", kt::jpeg_bytes(photo, 88)},
        {"4:4:4", kt::encode_as(photo, ".jpg[Q=90,subsample_mode=off]")},
        {"progressive", kt::encode_as(photo, ".jpg[Q=70,interlace]")},
        {"300 dpi",
         kt::encode_as(photo.copy(vips::VImage::option()->set("xres", 11.811)->set("yres", 11.811)),
                       ".jpg")},
        {"grey", kt::encode_as(grey, ".jpg")},
    };
    PixelBuffer buffer;  // one buffer through every case, as a run uses it
    for (const auto& c : cases) {
        const vips::VImage expected = decode_rgb(c.bytes);
        const vips::VImage got = decode_rgb(c.bytes, buffer);
        EXPECT_EQ(got.bands(), 3) << c.name;
        EXPECT_TRUE(raw_pixels(got) == raw_pixels(expected)) << c.name;
        EXPECT_DOUBLE_EQ(got.xres(), expected.xres()) << c.name;
        EXPECT_TRUE(encode_jpeg(got, 75) == encode_jpeg(expected, 75)) << c.name;
    }
    const std::string jpeg = kt::jpeg_bytes(photo, 88);
    EXPECT_THROW(decode_rgb(jpeg.substr(0, jpeg.size() / 2), buffer), std::runtime_error);
}
