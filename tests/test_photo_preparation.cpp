#include <gtest/gtest.h>

#include "image/library.h"
#include "support/images.h"
#include "uploader/prepare/photo_preparation.h"

using namespace kestrova::uploader;
namespace kt = kestrova::testing;

namespace {

// Smooth ramps in every direction, so any wrong flip or turn shows as a large difference.
vips::VImage ramps(int width, int height) {
    const vips::VImage xy = vips::VImage::xyz(width, height);
    const vips::VImage x = xy.extract_band(0), y = xy.extract_band(1);
    // The factors keep a 48 x 32 image inside 8 bits, so no ramp is clipped flat: 47 * 5 = 235, 31
    // * 7 = 217 and (47 + 31) * 3 = 234.
    return vips::VImage::bandjoin({x * 5, y * 7, (x + y) * 3})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace

TEST(PhotoPreparation, OrientationIsUndoneOnceAndTheExifSaysUpright) {
    const std::string plain = kt::jpeg_bytes(ramps(48, 32), 95);
    const vips::VImage stored = kt::decode(plain);
    EXPECT_FALSE(_apply_exif_orientation(plain)) << "no EXIF";
    EXPECT_FALSE(_apply_exif_orientation(kt::with_exif_orientation(plain, 1)));
    EXPECT_FALSE(_apply_exif_orientation(kt::with_exif_orientation(plain, 0)));

    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const auto out = _apply_exif_orientation(kt::with_exif_orientation(plain, orientation));
        ASSERT_TRUE(out);
        const kt::ImageInfo info = kt::inspect(*out);
        EXPECT_EQ(info.loader, "jpegload_buffer");
        EXPECT_TRUE(info.has_exif);
        EXPECT_EQ(info.orientation, 1);
        const vips::VImage expected = kt::undo_orientation(stored, orientation);
        ASSERT_EQ(std::pair(info.width, info.height),
                  std::pair(expected.width(), expected.height()));
        EXPECT_LT(kt::mean_difference(kt::decode(*out), expected), 3.0);
        EXPECT_FALSE(_apply_exif_orientation(*out)) << "a second run changes nothing";
    }
    // Outside the EXIF range: the pixels stay as stored, and the EXIF says upright.
    const auto odd = _apply_exif_orientation(kt::with_exif_orientation(plain, 9));
    ASSERT_TRUE(odd);
    EXPECT_EQ(kt::inspect(*odd).orientation, 1);
    EXPECT_FALSE(_apply_exif_orientation(*odd));
}

TEST(PhotoPreparation, OrientationStepNeverFails) {
    const std::string jpeg = kt::jpeg_bytes(kt::photo_image(320, 240));
    // The truncated and absurd-size inputs are given orientation 6, so an upright tag cannot be
    // why they come back empty. An exception from any input would fail the test too.
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"not an image", "plain text, not a photo"},
        {"empty", ""},
        {"truncated", kt::with_exif_orientation(jpeg, 6).substr(0, jpeg.size() / 2)},
        {"absurd size", kt::with_exif_orientation(kt::with_claimed_size(jpeg, 60000, 60000), 6)},
        {"png", kt::encode_as(kt::photo_image(32, 32), ".png")},
    };
    for (const auto& [kind, bytes] : inputs) {
        EXPECT_FALSE(_apply_exif_orientation(bytes)) << kind;
    }
}

TEST(PhotoPreparation, UncappedKeysAndPhotosWithinTheCapAreNotDecoded) {
    // Bytes no library can decode show that a step that returns them untouched never looked.
    const std::string junk_4mb(4 * 1048576, 'x');
    // The junk is over the 1, 2 and 3 MB caps, so reading "2 mb" as a cap would lead to a decode
    // and a throw. A space inside the key makes it no cap at all.
    for (const std::string key : {"original", "4mb", "5mb", "", "2 mb"}) {
        EXPECT_FALSE(_resize_if_needed(junk_4mb, key)) << key;
    }
    // The cap is inclusive and counts 1048576 bytes to the megabyte. Case and surrounding blanks
    // in the key are ignored.
    EXPECT_FALSE(_resize_if_needed(std::string(1048576, 'x'), "1mb"));
    EXPECT_FALSE(_resize_if_needed(std::string(2097152, 'x'), " 2MB "));
    EXPECT_FALSE(_resize_if_needed(std::string(3145728, 'x'), "3Mb\t"));
    // One byte more and the size step must decode, which fails with the library's message.
    EXPECT_THROW(_resize_if_needed(std::string(2097153, 'x'), " 2MB "), std::runtime_error);
    try {
        _resize_if_needed(std::string(1048577, 'x'), "1mb");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("not in a known format"), std::string::npos);
    }
}

TEST(PhotoPreparation, SizeStepFitsAnAlphaPngAsRgbJpeg) {
    // Noise hardly compresses, which pushes the PNG over the cap. The constant 200 becomes a
    // fourth band, the alpha that a JPEG cannot hold.
    const std::string png = kt::encode_as(kt::noise_image(800, 600).bandjoin(200.0), ".png");
    ASSERT_GT(png.size(), 1048576u);
    const auto out = _resize_if_needed(png, "1mb");
    ASSERT_TRUE(out);
    EXPECT_LE(out->size(), 1048576u);
    const kt::ImageInfo info = kt::inspect(*out);
    EXPECT_EQ(info.loader, "jpegload_buffer");
    EXPECT_EQ(info.bands, 3);
}

TEST(PhotoPreparation, SizeStepRaisesForDamagedPhotosOverTheCap) {
    const std::string jpeg = kt::jpeg_bytes(kt::noise_image(1200, 900), 95);
    // The cut file must itself exceed the cap; otherwise the step would return before decoding and
    // never meet the damage.
    ASSERT_GT(jpeg.size() * 6 / 10, 1048576u);
    EXPECT_THROW(_resize_if_needed(jpeg.substr(0, jpeg.size() * 6 / 10), "1mb"),
                 std::runtime_error);
    // A header claiming 60000 x 60000 pixels fails before any pixel memory is taken.
    try {
        _resize_if_needed(kt::with_claimed_size(jpeg, 60000, 60000), "1mb");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
}

TEST(PhotoPreparation, PrepareRunsBothStepsAndSaysWhetherItReencoded) {
    const std::string small = kt::jpeg_bytes(kt::photo_image(64, 48));
    PreparedPhoto p = prepare_photo(small, "1mb");
    EXPECT_FALSE(p.reencoded || p.turned || p.reduced_from);
    EXPECT_TRUE(p.bytes == small);

    const std::string sideways = kt::with_exif_orientation(small, 6);
    p = prepare_photo(sideways, "original");
    EXPECT_TRUE(p.reencoded && p.turned);
    EXPECT_EQ(p.reduced_from, 0);
    EXPECT_EQ(kt::inspect(p.bytes).width, 48);

    const std::string big =
        kt::with_exif_orientation(kt::jpeg_bytes(kt::noise_image(1000, 800), 98), 6);
    ASSERT_GT(big.size(), 1048576u);
    p = prepare_photo(big, "1mb");
    EXPECT_TRUE(p.reencoded && p.turned);
    EXPECT_EQ(p.reduced_from, static_cast<long long>(big.size()));
    EXPECT_LE(p.bytes.size(), 1048576u);
    EXPECT_EQ(kt::inspect(p.bytes).height, 1000) << "upright, and still full size";
}

TEST(PhotoPreparation, WithoutTheImageLibraryEverythingPassesThrough) {
    const std::string sideways =
        kt::with_exif_orientation(kt::jpeg_bytes(kt::photo_image(64, 48)), 6);
    const std::string over_cap(1048577, 'x');
    // Declared after the inputs, because building them needs the image library that this object
    // makes unavailable until the test ends.
    kestrova::image::ScopedLibraryUnavailable unavailable;
    EXPECT_FALSE(_apply_exif_orientation(sideways));
    // With the library present, these same bytes make the size step throw.
    EXPECT_FALSE(_resize_if_needed(over_cap, "1mb"));
    const PreparedPhoto p = prepare_photo(sideways, "1mb");
    EXPECT_FALSE(p.reencoded);
    EXPECT_TRUE(p.bytes == sideways);
}

// A portrait photo stored sideways, with a capture date and a wide-gamut profile: turned, it
// keeps both; reduced under a cap, it keeps its colours (the profile) and carries no EXIF.
TEST(PhotoPreparation, TurnedPhotosKeepTheirExifAndReducedOnesTheirColours) {
    const std::string profile = kt::adobe_rgb_like_profile();
    const std::string sideways = kt::with_icc_profile(
        kt::with_exif(kt::jpeg_bytes(kt::noise_image(1600, 1200), 98), 6, "2024:05:18 14:03:22"),
        profile);
    const auto upright = _apply_exif_orientation(sideways);
    ASSERT_TRUE(upright);
    kt::ImageInfo info = kt::inspect(*upright);
    EXPECT_EQ(std::pair(info.width, info.height), std::pair(1200, 1600));
    EXPECT_EQ(info.capture_date, "2024:05:18 14:03:22");
    EXPECT_TRUE(info.icc == profile);

    const auto fitted = _resize_if_needed(*upright, "1mb");
    ASSERT_TRUE(fitted);
    info = kt::inspect(*fitted);
    EXPECT_FALSE(info.has_exif);
    EXPECT_TRUE(info.icc == profile);
}
