#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image/huffman.h"
#include "image/image.h"
#include "image/jpeg_encoder.h"
#include "image/ladder.h"
#include "support/images.h"

using namespace kestrova::image;
namespace kt = kestrova::testing;

namespace {

std::string our_jpeg(const RgbImage& image, int quality, bool optimize_coding = false) {
    MemoryRows rows(image);
    JpegSettings settings;
    settings.quality = quality;
    settings.optimize_coding = optimize_coding;
    std::string out;
    encode_jpeg_rows(rows, settings, out);
    return out;
}

vips::VImage lanczos(const vips::VImage& full, int width, int height) {
    return full.resize(static_cast<double>(width) / full.width(),
                       vips::VImage::option()
                           ->set("vscale", static_cast<double>(height) / full.height())
                           ->set("kernel", VIPS_KERNEL_LANCZOS3));
}

// Every rung's encoded size, written independently of the ladder.
std::vector<long long> rung_sizes(const vips::VImage& full) {
    const kt::RgbPixels pixels(full);
    std::vector<long long> sizes;
    for (int quality : QUALITY_RUNGS) sizes.push_back(our_jpeg(pixels.image(), quality).size());
    for (const auto& [width, height] : downscale_sizes(full.width(), full.height())) {
        const kt::RgbPixels small(lanczos(full, width, height));
        sizes.push_back(our_jpeg(small.image(), DOWNSCALE_QUALITY).size());
    }
    return sizes;
}

// One-pixel checkerboards: their downscales' sizes go up and down from rung to rung.
vips::VImage checkerboard(int width, int height) {
    const vips::VImage xy = vips::VImage::xyz(width, height);
    const vips::VImage cell = ((xy.extract_band(0) + xy.extract_band(1)) % 2) * 255;
    return vips::VImage::bandjoin({cell, cell, cell})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace

TEST(Ladder, DownscaleSidesAreTruncatedRunningProducts) {
    using Sizes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(downscale_sizes(400, 300),
              (Sizes{{340, 255}, {288, 216}, {245, 184}, {208, 156}, {177, 133}, {150, 113}}));
    EXPECT_EQ(downscale_sizes(1, 3), (Sizes{{1, 2}, {1, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}));
}

// Caps placed exactly on, one byte under and one over every rung's encoded size: the fast order
// must land on the very rung, dimensions and bytes that the plain order picks, also where sizes
// do not fall rung by rung.
TEST(Ladder, FastOrderChoosesExactlyWhatSequentialChooses) {
    const std::pair<std::string, vips::VImage> images[] = {
        {"photo", kt::photo_image(400, 300, 3)},
        {"noise", kt::noise_image(240, 180, 4)},
        {"checkerboard 120x90", checkerboard(120, 90)},
        {"checkerboard 64x48", checkerboard(64, 48)},
        {"checkerboard 80x60", checkerboard(80, 60)},
    };
    for (const auto& [name, full] : images) {
        SCOPED_TRACE(name);
        const kt::RgbPixels pixels(full);
        const std::vector<long long> sizes = rung_sizes(full);
        if (name.starts_with("checkerboard")) {
            EXPECT_FALSE(std::is_sorted(sizes.rbegin(), sizes.rend())) << "sizes fall after all";
        }
        std::vector<long long> caps = {1, 100000000};
        for (long long size : sizes) caps.insert(caps.end(), {size, size - 1, size + 1});
        for (long long cap : caps) {
            const LadderResult plain = run_ladder(pixels.image(), cap, LadderOrder::sequential);
            const LadderResult fast = run_ladder(pixels.image(), cap, LadderOrder::fast);
            int first_fit = 0;
            while (first_fit < LAST_RESORT_RUNG && sizes[first_fit] > cap) ++first_fit;
            EXPECT_EQ(plain.rung, first_fit) << "cap " << cap;
            EXPECT_EQ(fast.rung, plain.rung) << "cap " << cap;
            EXPECT_EQ(std::pair(fast.width, fast.height), std::pair(plain.width, plain.height));
            EXPECT_TRUE(fast.bytes == plain.bytes) << "cap " << cap;
        }
    }
}

TEST(Ladder, SequentialReturnsFirstFittingRung) {
    const vips::VImage full = kt::photo_image(400, 300, 5);
    const kt::RgbPixels pixels(full);
    const std::string q88 = our_jpeg(pixels.image(), 88);

    LadderResult r =
        run_ladder(pixels.image(), static_cast<long long>(q88.size()), LadderOrder::sequential);
    EXPECT_EQ(r.rung, 0);
    EXPECT_EQ(r.encodes, 1);
    EXPECT_TRUE(r.bytes == q88);

    // Nothing fits one byte: the sixth downscale at the last-resort quality, over the cap.
    r = run_ladder(pixels.image(), 1, LadderOrder::sequential);
    EXPECT_EQ(r.rung, LAST_RESORT_RUNG);
    EXPECT_EQ(r.encodes, 12);
    const kt::ImageInfo info = kt::inspect(r.bytes);
    EXPECT_EQ(std::pair(info.width, info.height), std::pair(150, 113));
    EXPECT_EQ(info.loader, "jpegload_buffer");
    const kt::RgbPixels smallest(lanczos(full, 150, 113));
    EXPECT_TRUE(r.bytes == our_jpeg(smallest.image(), LAST_RESORT_QUALITY));
}

// A photo that fits at 88 costs one encoding in either order.
TEST(Ladder, FirstRungThatFitsIsTheOnlyEncoding) {
    const kt::RgbPixels pixels(kt::photo_image(400, 300, 6));
    EXPECT_EQ(run_ladder(pixels.image(), 100000000, LadderOrder::fast).encodes, 1);
}

TEST(Ladder, BoundedEncodingStopsAtTheLimit) {
    const kt::RgbPixels pixels(kt::noise_image(200, 150));
    const std::string whole = our_jpeg(pixels.image(), 75);
    for (long long limit : {static_cast<long long>(whole.size()), 1LL << 40}) {
        MemoryRows rows(pixels.image());
        std::string out = "reused";
        EXPECT_TRUE(encode_jpeg_rows(rows, {75, false, limit, nullptr}, out));
        EXPECT_TRUE(out == whole);
    }
    for (long long limit : {static_cast<long long>(whole.size()) - 1, 0LL}) {
        MemoryRows rows(pixels.image());
        std::string out;
        EXPECT_FALSE(encode_jpeg_rows(rows, {75, false, limit, nullptr}, out));
        EXPECT_TRUE(out.empty());
    }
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
        const LadderResult r = fit_under_cap(bytes, 1, KeepMetadata::icc_profile);
        const kt::ImageInfo info = kt::inspect(r.bytes);
        EXPECT_EQ(info.loader, "jpegload_buffer");
        EXPECT_EQ(info.bands, 3);
        EXPECT_EQ(info.format, VIPS_FORMAT_UCHAR);
        EXPECT_EQ(info.interpretation, VIPS_INTERPRETATION_sRGB);
        EXPECT_EQ(std::pair(info.width, info.height), std::pair(24, 18));  // 0.377 of 64 x 48
        EXPECT_FALSE(info.has_exif);
        EXPECT_FALSE(info.has_icc) << "a converted image keeps no profile";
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
            fit_under_cap(bytes, 1, KeepMetadata::icc_profile);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()), "");
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(Codec, HuffmanOptimisationKeepsEveryPixelAndMarker) {
    const kt::RgbPixels pixels(kt::photo_image(200, 150, 9));
    const std::string direct = our_jpeg(pixels.image(), 95, /*optimize_coding=*/true);
    const std::string baseline =
        kt::with_exif(our_jpeg(pixels.image(), 95), 6, "2024:05:18 14:03:22");
    const std::string optimised = optimize_huffman(baseline);
    EXPECT_LT(optimised.size(), baseline.size());
    EXPECT_EQ(kt::mean_difference(kt::decode(optimised), kt::decode(direct)), 0.0);
    EXPECT_EQ(kt::inspect(optimised).orientation, 6);
    EXPECT_THROW(optimize_huffman("not a jpeg"), std::runtime_error);
}
