#include <gtest/gtest.h>

#include <random>
#include <string>

#include "files/photo_completeness.h"
#include "support/images.h"

using kestrova::is_whole_photo;
using namespace kestrova::testing;

namespace {

const vips::VImage& sample() {
    static const vips::VImage image = photo_image(96, 64);
    return image;
}

std::string progressive_jpeg() {
    void* buffer = nullptr;
    size_t length = 0;
    sample().write_to_buffer(".jpg", &buffer, &length,
                             vips::VImage::option()->set("Q", 95)->set("interlace", true));
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

}  // namespace

// Every type whole, then cut short at a few places: the last byte, the middle, just past the
// header. A cut anywhere must be seen, since a card copy or a Wi-Fi transfer breaks off anywhere.
TEST(PhotoCompleteness, EveryTypeWholeAndCutShort) {
    struct Case {
        std::string label;
        std::string bytes;
    };
    const Case cases[] = {
        {"baseline jpeg", jpeg_bytes(sample())},
        {"progressive jpeg", progressive_jpeg()},
        {"jpeg with orientation", with_exif_orientation(jpeg_bytes(sample()), 6)},
        {"png", encode_as(sample(), ".png")},
        {"tiff", encode_as(sample(), ".tif")},
        {"heic", encode_as(sample(), ".heic")},
        {"webp", encode_as(sample(), ".webp")},
        {"gif", encode_as(sample(), ".gif")},
        {"bmp", encode_as(sample(), ".bmp")},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.bytes.size(), 200u) << c.label;
        EXPECT_TRUE(is_whole_photo(c.bytes)) << c.label;
        for (const std::size_t kept : {c.bytes.size() - 1, c.bytes.size() / 2, std::size_t{40}}) {
            EXPECT_FALSE(is_whole_photo(c.bytes.substr(0, kept))) << c.label << " cut at " << kept;
        }
    }
}

TEST(PhotoCompleteness, WhatMayFollowAndWhatIsNoPhoto) {
    const std::string jpeg = jpeg_bytes(sample());
    // Padding after the end marker, and a phone's video appended to its photo.
    EXPECT_TRUE(is_whole_photo(jpeg + std::string(512, '\0')));
    EXPECT_TRUE(is_whole_photo(jpeg + std::string(64, '\xFF')));
    EXPECT_TRUE(is_whole_photo(jpeg + "....ftypmp42" + std::string(4000, 'v')));
    EXPECT_TRUE(is_whole_photo(encode_as(sample(), ".png") + "trailing"));

    std::mt19937 random(7);
    std::string noise(20000, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    EXPECT_FALSE(is_whole_photo(noise));
    EXPECT_FALSE(is_whole_photo(""));
    // A JPEG start with random bytes after it never reaches an end marker that parses.
    EXPECT_FALSE(is_whole_photo("\xFF\xD8\xFF\xE0" + noise));
    // The end marker only inside the scan's data of a cut file is not the end.
    EXPECT_FALSE(is_whole_photo(jpeg.substr(0, jpeg.size() - 2) + "\xFF\x00"));
}
