#include <gtest/gtest.h>

#include <vector>

#include "image/codec.h"
#include "image/huffman.h"
#include "image/ladder.h"
#include "image/library.h"
#include "support/images.h"

using namespace kestrova::image;
namespace kt = kestrova::testing;

TEST(Ladder, DownscaleSidesAreTruncatedRunningProducts) {
    using Sizes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(downscale_sizes(400, 300),
              (Sizes{{340, 255}, {288, 216}, {245, 184}, {208, 156}, {177, 133}, {150, 113}}));
    EXPECT_EQ(downscale_sizes(1, 3), (Sizes{{1, 2}, {1, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}));
}

// Caps placed exactly on, and one byte under, every rung's encoded size: the fast order must
// land on the very rung, dimensions and bytes that the plain order picks.
TEST(Ladder, FastOrderChoosesExactlyWhatSequentialChooses) {
    for (const vips::VImage& full : {kt::photo_image(400, 300, 3), kt::noise_image(240, 180, 4)}) {
        std::vector<long long> caps = {1, 100000000};
        for (long long cap = 100000000;;) {
            const LadderResult step = run_ladder(full, cap, LadderOrder::sequential);
            if (step.rung == LAST_RESORT_RUNG) break;
            const auto size = static_cast<long long>(step.bytes.size());
            caps.insert(caps.end(), {size, size - 1});
            cap = size - 1;
        }
        ASSERT_GE(caps.size(), 8u);
        for (long long cap : caps) {
            const LadderResult plain = run_ladder(full, cap, LadderOrder::sequential);
            const LadderResult fast = run_ladder(full, cap, LadderOrder::fast);
            EXPECT_EQ(fast.rung, plain.rung) << "cap " << cap;
            EXPECT_EQ(std::pair(fast.width, fast.height), std::pair(plain.width, plain.height));
            EXPECT_TRUE(fast.bytes == plain.bytes) << "cap " << cap;
        }
    }
}

TEST(Ladder, SequentialReturnsFirstFittingRung) {
    const vips::VImage full = kt::photo_image(400, 300, 5);
    const std::string q88 = encode_jpeg(full, 88);

    LadderResult r = run_ladder(full, static_cast<long long>(q88.size()), LadderOrder::sequential);
    EXPECT_EQ(r.rung, 0);
    EXPECT_EQ(r.encodes, 1);
    EXPECT_TRUE(r.bytes == q88);

    // Nothing fits one byte: the sixth downscale at the last-resort quality, over the cap.
    r = run_ladder(full, 1, LadderOrder::sequential);
    EXPECT_EQ(r.rung, LAST_RESORT_RUNG);
    EXPECT_EQ(r.encodes, 12);
    const kt::ImageInfo info = kt::inspect(r.bytes);
    EXPECT_EQ(std::pair(info.width, info.height), std::pair(150, 113));
    EXPECT_EQ(info.loader, "jpegload_buffer");
    EXPECT_TRUE(r.bytes ==
                encode_jpeg(full.resize(150.0 / 400, vips::VImage::option()
                                                         ->set("vscale", 113.0 / 300)
                                                         ->set("kernel", VIPS_KERNEL_LANCZOS3)),
                            LAST_RESORT_QUALITY));
}

TEST(Ladder, BoundedEncodingStopsAtTheLimit) {
    const vips::VImage full = kt::noise_image(200, 150);
    const std::string whole = encode_jpeg(full, 75);
    EXPECT_TRUE(encode_jpeg_within(full, 75, static_cast<long long>(whole.size())) == whole);
    EXPECT_FALSE(encode_jpeg_within(full, 75, static_cast<long long>(whole.size()) - 1));
}

// Every input kind comes out as an 8-bit, three-band sRGB JPEG of the same size.
TEST(Ladder, EveryFormatBecomesRgbJpeg) {
    const vips::VImage rgb = kt::photo_image(64, 48, 7);
    const vips::VImage rgba = rgb.bandjoin(255.0);
    const vips::VImage grey = rgb.colourspace(VIPS_INTERPRETATION_B_W);
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"png with alpha", kt::encode_as(rgba, ".png")},
        {"palette png", kt::palette_png(rgb)},
        {"gif", kt::encode_as(rgb, ".gif")},
        {"bmp", kt::encode_as(rgb, ".bmp")},
        {"tiff", kt::encode_as(rgb, ".tif")},
        {"webp", kt::encode_as(rgba, ".webp")},
        {"heic", kt::encode_as(rgb, ".heic")},
        {"cmyk jpeg", kt::encode_as(rgb.colourspace(VIPS_INTERPRETATION_CMYK), ".jpg")},
        {"16-bit png", kt::encode_as(rgb.colourspace(VIPS_INTERPRETATION_RGB16), ".png")},
        {"grey jpeg", kt::encode_as(grey, ".jpg")},
        {"grey 16-bit png with alpha",
         kt::encode_as(grey.colourspace(VIPS_INTERPRETATION_GREY16).bandjoin(65535.0), ".png")},
    };
    for (const auto& [kind, bytes] : inputs) {
        SCOPED_TRACE(kind);
        const LadderResult r = fit_under_cap(bytes, 1);
        const kt::ImageInfo info = kt::inspect(r.bytes);
        EXPECT_EQ(info.loader, "jpegload_buffer");
        EXPECT_EQ(info.bands, 3);
        EXPECT_EQ(info.format, VIPS_FORMAT_UCHAR);
        EXPECT_EQ(info.interpretation, VIPS_INTERPRETATION_sRGB);
        EXPECT_EQ(std::pair(info.width, info.height), std::pair(24, 18));  // 0.377 of 64 x 48
        EXPECT_FALSE(info.has_exif);
    }
}

TEST(Ladder, BadInputFailsWithAClearMessage) {
    const std::string jpeg = kt::jpeg_bytes(kt::photo_image(320, 240));
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"not an image", std::string(5000, 'x'), "not in a known format"},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), ""},
        {"absurd size", kt::with_claimed_size(jpeg, 60000, 60000), "too large"},
    };
    for (const auto& [kind, bytes, message] : cases) {
        SCOPED_TRACE(kind);
        try {
            fit_under_cap(bytes, 1);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()), "");
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(Codec, HuffmanOptimisationKeepsEveryPixel) {
    const vips::VImage full = kt::photo_image(200, 150, 9);
    const std::string direct = encode_jpeg(full, 95, /*optimize_coding=*/true);
    const std::string baseline = encode_jpeg(full, 95);
    const std::string optimised = optimize_huffman(baseline);
    EXPECT_LT(optimised.size(), baseline.size());
    EXPECT_LE(optimised.size(), direct.size() + 64);
    EXPECT_EQ(kt::mean_difference(kt::decode(optimised), kt::decode(direct)), 0.0);
    EXPECT_THROW(optimize_huffman("not a jpeg"), std::runtime_error);
}
