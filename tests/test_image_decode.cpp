#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "image/decode.h"
#include "image/image.h"
#include "image/jpeg_decoder.h"
#include "image/jpeg_header.h"
#include "image/pixel_budget.h"
#include "support/images.h"

using namespace kestrova::image;
namespace kt = kestrova::testing;

namespace {

std::string pixels_of(const RgbImage& image) {
    return std::string(reinterpret_cast<const char*>(image.pixels),
                       static_cast<std::size_t>(image.width) * image.height * 3);
}

std::string pixels_of(const vips::VImage& image) {
    const kt::RgbPixels rgb(image);
    return pixels_of(rgb.image());
}

}  // namespace

// The direct decoder must hand the ladder exactly libvips' pixels, whatever the JPEG's layout;
// layouts it does not take (grey) and data it warns about go to libvips.
TEST(ImageDecode, DecodesExactlyAsTheImageLibraryDoes) {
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
        {"grey", kt::encode_as(grey, ".jpg")},
        {"png", kt::encode_as(photo, ".png")},
    };
    PixelBuffer buffer;  // one buffer through every case, as a run uses it
    for (const auto& c : cases) {
        PixelBudget::Lease lease;
        const vips::VImage expected = kt::decode(c.bytes).colourspace(VIPS_INTERPRETATION_sRGB);
        const RgbImage got = decode_image(c.bytes, buffer, KeepMetadata::icc_profile, lease);
        EXPECT_TRUE(pixels_of(got) == pixels_of(expected)) << c.name;
    }
    PixelBudget::Lease lease;
    const std::string jpeg = kt::jpeg_bytes(photo, 88);
    EXPECT_THROW(
        decode_image(jpeg.substr(0, jpeg.size() / 2), buffer, KeepMetadata::icc_profile, lease),
        std::runtime_error);
}

// A single re-encoding streams a JPEG from decoder to encoder without a pixel buffer: the same
// bytes as encoding its decoded pixels. Data libjpeg warns about only part-way through its scan
// still goes to libvips, which takes it, as it did when the whole photo was decoded first.
TEST(ImageDecode, StreamedReencodingIsTheEncodingOfTheDecodedPixels) {
    const vips::VImage photo = kt::photo_image(301, 203, 6);
    const std::string baseline = kt::jpeg_bytes(photo, 90);
    std::string stray_marker = baseline;
    stray_marker.insert(stray_marker.size() * 2 / 3, "\xFF\xD0");
    {
        PixelBuffer buffer;
        RgbImage image;
        ASSERT_FALSE(
            decode_plain_jpeg(stray_marker, *read_jpeg_header(stray_marker), buffer, image))
            << "libjpeg takes the marker without a warning";
    }
    const std::pair<const char*, std::string> cases[] = {
        {"baseline", baseline},
        {"progressive", kt::encode_as(photo, ".jpg[Q=95,interlace]")},
        {"stray marker in the scan", stray_marker},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        PixelBuffer buffer;
        std::string streamed;
        reencode_jpeg(bytes, 88, KeepMetadata::icc_profile, buffer, streamed);
        PixelBudget::Lease lease;
        const RgbImage image = decode_image(bytes, buffer, KeepMetadata::icc_profile, lease);
        MemoryRows rows(image);
        std::string expected;
        encode_jpeg_rows(rows, {88, false, -1, &image.metadata}, expected);
        EXPECT_TRUE(streamed == expected);
    }
}

// Orientation comes from the JPEG's own EXIF segment, in either byte order and for the types
// writers use; anything unreadable counts as 1.
TEST(ImageDecode, OrientationFromTheHeaderAlone) {
    const std::string jpeg = kt::jpeg_bytes(kt::photo_image(32, 24), 90);
    const std::vector<std::pair<std::string, int>> cases = {
        {jpeg, 1},
        {kt::with_exif_orientation(jpeg, 6), 6},             // big-endian
        {kt::with_exif(jpeg, 8, "2024:05:18 14:03:22"), 8},  // little-endian, more tags
        {kt::with_exif_orientation(jpeg, 0), 1},
        {kt::with_exif_orientation(jpeg, 9), 9},
        {kt::with_exif_orientation(jpeg, 6).substr(0, 30), 1},  // cut inside the EXIF segment
        {"plain text", 1},
        {kt::encode_as(kt::photo_image(32, 24), ".bmp"), 1},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(read_orientation(bytes), expected) << bytes.size() << " bytes";
    }
    // An EXIF block that points past its own end.
    std::string broken = kt::with_exif_orientation(jpeg, 6);
    broken[2 + 4 + 6 + 7] = '\x7f';  // IFD0 offset far beyond the segment
    EXPECT_EQ(read_orientation(broken), 1);
}

// EXIF and the RGB colour profile travel with the decoded pixels as asked; a profile that no
// longer describes the pixels (CMYK converted to RGB) does not.
TEST(ImageDecode, MetadataKeptAsAsked) {
    const std::string profile = kt::adobe_rgb_like_profile();
    const std::string photo = kt::with_icc_profile(
        kt::with_exif(kt::jpeg_bytes(kt::photo_image(64, 48), 90), 6, "2024:05:18 14:03:22"),
        profile);
    PixelBuffer buffer;
    PixelBudget::Lease lease;
    RgbImage image = decode_image(photo, buffer, KeepMetadata::exif_and_icc_profile, lease);
    EXPECT_TRUE(image.metadata.icc == profile);
    EXPECT_EQ(exif_orientation(image.metadata.exif), 6);
    image = decode_image(photo, buffer, KeepMetadata::icc_profile, lease);
    EXPECT_TRUE(image.metadata.icc == profile);
    EXPECT_TRUE(image.metadata.exif.empty());

    const vips::VImage cmyk = kt::photo_image(64, 48).colourspace(VIPS_INTERPRETATION_CMYK);
    image = decode_image(kt::encode_as(cmyk, ".jpg[strip=false]"), buffer,
                         KeepMetadata::exif_and_icc_profile, lease);
    EXPECT_TRUE(image.metadata.icc.empty());
}

// A thread waits for memory only while others hold it; alone it always proceeds.
TEST(ImageDecode, PixelBudgetWaitsForOthersOnly) {
    PixelBudget budget(1000);
    { const PixelBudget::Lease alone = budget.acquire(5000); }  // over the budget, but alone
    PixelBudget::Lease first = budget.acquire(600);
    std::atomic<bool> second_started{false};
    std::thread second([&] {
        const PixelBudget::Lease lease = budget.acquire(600);
        second_started = true;
    });
    while (budget.waiting() == 0 && !second_started) std::this_thread::yield();
    EXPECT_FALSE(second_started) << "the second photo did not wait for the first";
    first = PixelBudget::Lease();
    second.join();
    EXPECT_TRUE(second_started);
    EXPECT_EQ(budget.in_use(), 0);
}
