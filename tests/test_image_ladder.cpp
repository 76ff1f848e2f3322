/*
 * Checks how a photo is brought under a byte cap by lower JPEG quality and then smaller
 * dimensions, mostly by working out the expected answer a second, plainer way and comparing bytes.
 * our_jpeg and rung_sizes say what each rung before the last resort weighs, and reference_weights,
 * weighted and reference_resize rebuild the resampler without its block-wise shortcuts. Those
 * sizes become the caps given to run_ladder, in both orders, and to fit_under_cap. The remaining
 * tests cover bounded encoding, input formats, failures and Huffman optimisation. Byte comparisons
 * hold only while both sides share encoder settings and source pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "image/decode.h"
#include "image/huffman.h"
#include "image/image.h"
#include "image/jpeg_encoder.h"
#include "image/ladder.h"
#include "image/transform.h"
#include "support/images.h"

using namespace kestrova::image;
namespace kt = kestrova::testing;

namespace {

std::string our_jpeg(const RgbImage& image, int quality, bool optimize_coding = false) {
    // The encoder pulls its input from this row source, so each encoding gets a new one that
    // starts at the top row.
    MemoryRows rows(image);
    JpegSettings settings;
    settings.quality = quality;
    settings.optimize_coding = optimize_coding;
    std::string out;
    encode_jpeg_rows(rows, settings, out);
    return out;
}

// Every rung's encoded size, written independently of the ladder.
std::vector<long long> rung_sizes(const RgbImage& full) {
    // The index is the rung number: full-size qualities first, then the downscales. The last
    // resort has no entry, because it is taken whatever it weighs.
    std::vector<long long> sizes;
    for (int quality : QUALITY_RUNGS) sizes.push_back(our_jpeg(full, quality).size());
    // Each downscale starts from the full image, not from the previous smaller one, so rounding
    // does not pile up from rung to rung.
    for (const auto& [width, height] : downscale_sizes(full.width, full.height)) {
        PixelBuffer buffer;
        sizes.push_back(
            our_jpeg(resize_into(full, width, height, buffer), DOWNSCALE_QUALITY).size());
    }
    return sizes;
}

// The two-pass Lanczos resampler written plainly: fixed-point weights per output position, a
// horizontal pass over the whole image into 8-bit pixels, then a vertical pass.
struct Weights {
    // Source index that fixed[0] applies to; the other weights follow for consecutive pixels.
    int first = 0;
    std::vector<long long> fixed;
};

// Gives each output position its span of source pixels and their weights. For 64 to 24, scale is
// 2.667 and the kernel reaches 8 pixels each way; output 0 is centred on 1.333, so its span of -6
// to 9 is cut to 0 to 9, nine weights.
std::vector<Weights> reference_weights(int in_size, int out_size) {
    const auto sinc = [](double x) {
        // The limit at zero is given outright, since the formula would divide zero by zero there
        // and spread NaN into the total.
        return x == 0.0 ? 1.0 : std::sin(x * std::numbers::pi) / (x * std::numbers::pi);
    };
    const double scale = static_cast<double>(in_size) / out_size;
    // Shrinking widens the kernel so that all source pixels contribute; enlarging keeps its
    // natural radius of 3, as a narrower one could miss pixels.
    const double stretch = std::max(scale, 1.0);
    std::vector<Weights> all;
    for (int o = 0; o < out_size; ++o) {
        const double center = (o + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(center - 3 * stretch + 0.5));
        const int end = std::min(in_size, static_cast<int>(center + 3 * stretch + 0.5));
        std::vector<double> w;
        for (int i = first; i < end; ++i) {
            // Distance between pixel centres in kernel units: source pixel i has its centre at i +
            // 0.5. In the 64 to 24 example, pixel 0 gives (0 - 1.333 + 0.5) / 2.667 = -0.3125.
            const double x = (i - center + 0.5) * (1.0 / stretch);
            w.push_back(-3.0 <= x && x < 3.0 ? sinc(x) * sinc(x / 3) : 0.0);
        }
        // Dividing by the total makes the weights add up to one, also where the image edge cut the
        // kernel. Without it, flat areas would change brightness, most of all at the borders.
        const double total = std::accumulate(w.begin(), w.end(), 0.0);
        Weights weights{first, {}};
        for (double v : w) weights.fixed.push_back(std::llround(v / total * (1 << 22)));
        all.push_back(weights);
    }
    return all;
}

// Applies one set of weights to the samples that value returns for source indexes. The sum starts
// at half of 1 << 22, so the shift rounds to nearest: 99.5 becomes 100 rather than 99.
unsigned char weighted(const Weights& w, const auto& value) {
    long long sum = 1 << 21;
    for (std::size_t i = 0; i < w.fixed.size(); ++i) sum += w.fixed[i] * value(w.first + int(i));
    // Lanczos has negative lobes, so a sharp edge can give results below 0 or above 255; a bare
    // cast would wrap them round.
    return static_cast<unsigned char>(std::clamp(sum >> 22, 0LL, 255LL));
}

// The order of the passes is part of the expected result: the horizontal one rounds and clamps to
// 8 bits before the vertical one reads it, so swapping them could change pixels.
std::vector<unsigned char> reference_resize(const RgbImage& in, int width, int height) {
    const auto across = reference_weights(in.width, width);
    const auto down = reference_weights(in.height, height);
    // Already at the new width but still at the old height, which is why the second pass steps
    // through it by width.
    std::vector<unsigned char> middle(std::size_t(width) * in.height * 3);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                middle[(std::size_t(y) * width + x) * 3 + c] = weighted(across[x], [&](int i) {
                    return in.pixels[(std::size_t(y) * in.width + i) * 3 + c];
                });
    std::vector<unsigned char> out(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                out[(std::size_t(y) * width + x) * 3 + c] = weighted(
                    down[y], [&](int i) { return middle[(std::size_t(i) * width + x) * 3 + c]; });
    return out;
}

// One-pixel checkerboards: their downscales' sizes go up and down from rung to rung.
vips::VImage checkerboard(int width, int height) {
    const vips::VImage xy = vips::VImage::xyz(width, height);
    // Band 0 holds x and band 1 holds y, so the parity of x + y picks the colour: (0,0) is 0,
    // (1,0) is 255.
    const vips::VImage cell = ((xy.extract_band(0) + xy.extract_band(1)) % 2) * 255;
    return vips::VImage::bandjoin({cell, cell, cell})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace

TEST(Ladder, DownscaleSidesAreTruncatedRunningProducts) {
    using Sizes = std::vector<std::pair<int, int>>;
    // The second width shows that the product is truncated, not rounded: two steps of 0.85 make
    // 400 into just under 289 in floating point, hence 288.
    EXPECT_EQ(downscale_sizes(400, 300),
              (Sizes{{340, 255}, {288, 216}, {245, 184}, {208, 156}, {177, 133}, {150, 113}}));
    // Height 3 gives 2.55 and then 2.17, so 2 twice; shrinking the truncated 2 again would give 1.
    // Width 1 would truncate to 0 and is held at 1.
    EXPECT_EQ(downscale_sizes(1, 3), (Sizes{{1, 2}, {1, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}));
}

// The resampler computes rows as the encoder pulls them, in blocks, through a ring of rows: it
// must give exactly the plain two-pass result, at the ladder's factors and at extremes.
TEST(Ladder, LanczosResizeMatchesThePlainTwoPassResampler) {
    const kt::RgbPixels photo(kt::photo_image(203, 157, 11));
    const kt::RgbPixels noise(kt::noise_image(64, 48, 12));
    // The pointers refer into photo and noise, which must outlive this list. 172x133 and 76x59 are
    // the first and sixth downscales of 203x157; the others keep one side, enlarge, or collapse to
    // a single row or pixel.
    const std::vector<std::tuple<const RgbImage*, int, int>> cases = {
        {&photo.image(), 172, 133}, {&photo.image(), 76, 59}, {&photo.image(), 1, 1},
        {&photo.image(), 203, 40},  {&noise.image(), 24, 18}, {&noise.image(), 100, 70},
        {&noise.image(), 64, 1},
    };
    for (const auto& [image, width, height] : cases) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        PixelBuffer buffer;
        const RgbImage ours = resize_into(*image, width, height, buffer);
        const std::vector<unsigned char> expected = reference_resize(*image, width, height);
        // Compares width * height * 3 bytes in one run, so the resized rows must be packed without
        // padding: 13452 bytes for 76x59.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ours.pixels));
    }
}

// Caps placed exactly on, one byte under and one over every rung's encoded size: the fast order
// must land on the very rung, dimensions and bytes that the plain order picks, also where sizes
// do not fall rung by rung.
TEST(Ladder, FastOrderChoosesExactlyWhatSequentialChooses) {
    const std::pair<std::string, vips::VImage> images[] = {
        {"photo", kt::photo_image(400, 300, 3)},
        {"noise", kt::noise_image(240, 180, 4)},
        {"checkerboard 44x33", checkerboard(44, 33)},
        {"checkerboard 56x42", checkerboard(56, 42)},
        {"checkerboard 80x60", checkerboard(80, 60)},
        {"checkerboard 112x84", checkerboard(112, 84)},
    };
    for (const auto& [name, full] : images) {
        SCOPED_TRACE(name);
        const kt::RgbPixels pixels(full);
        const std::vector<long long> sizes = rung_sizes(pixels.image());
        if (name.starts_with("checkerboard")) {
            // Read backwards, sizes that never grow would be sorted. The checkerboards must break
            // that, or the test would no longer cover a later rung that is larger than an earlier
            // one.
            EXPECT_FALSE(std::is_sorted(sizes.rbegin(), sizes.rend())) << "sizes fall after all";
        }
        // The two extremes: a cap no rung can meet, and one the first rung meets at once.
        std::vector<long long> caps = {1, 100000000};
        // A rung of 5000 bytes is accepted at 5000 and 5001 but refused at 4999, which catches a
        // comparison that is off by one.
        for (long long size : sizes) caps.insert(caps.end(), {size, size - 1, size + 1});
        for (long long cap : caps) {
            const LadderResult plain = run_ladder(pixels.image(), cap, LadderOrder::sequential);
            const LadderResult fast = run_ladder(pixels.image(), cap, LadderOrder::fast);
            // The expected rung comes from the sizes alone, so the sequential order is checked too
            // and not merely trusted as the model. The loop stops at LAST_RESORT_RUNG, so
            // rung_sizes must list an entry for each rung before it.
            int first_fit = 0;
            while (first_fit < LAST_RESORT_RUNG && sizes[first_fit] > cap) ++first_fit;
            EXPECT_EQ(plain.rung, first_fit) << "cap " << cap;
            EXPECT_EQ(fast.rung, plain.rung) << "cap " << cap;
            EXPECT_EQ(std::pair(fast.width, fast.height), std::pair(plain.width, plain.height));
            // EXPECT_TRUE on the comparison keeps a failure from printing whole JPEGs.
            EXPECT_TRUE(fast.bytes == plain.bytes) << "cap " << cap;
        }
    }
}

// A progressive JPEG is not held as pixels but decoded again from its coefficients for each rung,
// every pass but the chosen one abandoned part-way: the choice and bytes are those of its pixels.
TEST(Ladder, ProgressiveJpegDecodedPassByPassChoosesAsItsPixelsDo) {
    const std::string progressive =
        kt::encode_as(kt::photo_image(400, 300, 13), ".jpg[Q=95,interlace=true]");
    // The decoded image uses this buffer and lease, so both stay alive until the last run_ladder
    // on its pixels.
    PixelBuffer buffer;
    PixelBudget::Lease lease;
    const RgbImage pixels = decode_image(progressive, buffer, KeepMetadata::icc_profile, lease);
    const std::vector<long long> sizes = rung_sizes(pixels);
    // These caps fit rung 0 exactly, rule out rung 3 by one byte, fit rung 7 exactly, and rule out
    // everything before the last resort.
    for (long long cap : {sizes[0], sizes[3] - 1, sizes[7], 1LL}) {
        const LadderResult expected = run_ladder(pixels, cap, LadderOrder::sequential);
        for (const auto order : {LadderOrder::sequential, LadderOrder::fast}) {
            const LadderResult r =
                fit_under_cap(progressive, cap, KeepMetadata::icc_profile, order);
            EXPECT_EQ(r.rung, expected.rung) << "cap " << cap;
            EXPECT_TRUE(r.bytes == expected.bytes) << "cap " << cap;
        }
    }
}

TEST(Ladder, SequentialReturnsFirstFittingRung) {
    const vips::VImage full = kt::photo_image(400, 300, 5);
    const kt::RgbPixels pixels(full);
    const std::string q88 = our_jpeg(pixels.image(), 88);

    // The cap equals the size of the first rung, so it must count as fitting and no second
    // encoding may follow.
    LadderResult r =
        run_ladder(pixels.image(), static_cast<long long>(q88.size()), LadderOrder::sequential);
    EXPECT_EQ(r.rung, 0);
    EXPECT_EQ(r.encodes, 1);
    EXPECT_TRUE(r.bytes == q88);

    // Nothing fits one byte: the sixth downscale at the last-resort quality, over the cap.
    r = run_ladder(pixels.image(), 1, LadderOrder::sequential);
    EXPECT_EQ(r.rung, LAST_RESORT_RUNG);
    // Refused attempts count as encodings too: the sequential order goes through the earlier rungs
    // before it makes the last resort.
    EXPECT_EQ(r.encodes, 12);
    const kt::ImageInfo info = kt::inspect(r.bytes);
    EXPECT_EQ(std::pair(info.width, info.height), std::pair(150, 113));
    EXPECT_EQ(info.loader, "jpegload_buffer");
    PixelBuffer buffer;
    EXPECT_TRUE(r.bytes ==
                our_jpeg(resize_into(pixels.image(), 150, 113, buffer), LAST_RESORT_QUALITY));
}

// A photo that fits at 88 costs one encoding in either order.
TEST(Ladder, FirstRungThatFitsIsTheOnlyEncoding) {
    const kt::RgbPixels pixels(kt::photo_image(400, 300, 6));
    EXPECT_EQ(run_ladder(pixels.image(), 100000000, LadderOrder::fast).encodes, 1);
}

// The limit is inclusive: the exact size passes and one byte less fails.
TEST(Ladder, BoundedEncodingStopsAtTheLimit) {
    const kt::RgbPixels pixels(kt::noise_image(200, 150));
    const std::string whole = our_jpeg(pixels.image(), 75);
    for (long long limit : {static_cast<long long>(whole.size()), 1LL << 40}) {
        MemoryRows rows(pixels.image());
        // Old content in the output string must be replaced, not appended to.
        std::string out = "reused";
        EXPECT_TRUE(encode_jpeg_rows(rows, {75, false, limit, nullptr}, out));
        EXPECT_TRUE(out == whole);
    }
    // One byte short can only be noticed at the very end of the encoding, and 0 must act as a real
    // limit, not as none. Either way no partial JPEG may be left in out.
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
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"png with alpha", kt::encode_as(rgba, ".png")},
        {"palette png", kt::palette_png(rgb)},
        {"gif", kt::encode_as(rgb, ".gif")},
        {"bmp", kt::encode_as(rgb, ".bmp")},
        {"tiff", kt::encode_as(rgb, ".tif")},
        {"webp", kt::encode_as(rgba, ".webp")},
        {"cmyk jpeg", kt::encode_as(rgb.colourspace(VIPS_INTERPRETATION_CMYK), ".jpg")},
        {"16-bit png", kt::encode_as(rgb.colourspace(VIPS_INTERPRETATION_RGB16), ".png")},
        {"grey jpeg", kt::encode_as(grey, ".jpg")},
        {"grey 16-bit png with alpha",
         kt::encode_as(grey.colourspace(VIPS_INTERPRETATION_GREY16).bandjoin(65535.0), ".png")},
    };
    // HEIC is tried only where the image library can write it, since the input is made on the
    // spot.
    if (kt::can_encode_heic()) inputs.emplace_back("heic", kt::encode_as(rgb, ".heic"));
    for (const auto& [kind, bytes] : inputs) {
        SCOPED_TRACE(kind);
        // No JPEG fits one byte, so each input goes through conversion, downscaling and the last
        // resort.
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
    // The third field is text the error must contain. It is empty for the truncated JPEG, where
    // find always succeeds and only the check for a non-empty message counts.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"not an image", std::string(5000, 'x'), "not in a known format"},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), ""},
        {"absurd size", kt::with_claimed_size(jpeg, 60000, 60000), "too large"},
    };
    for (const auto& [kind, bytes, message] : cases) {
        SCOPED_TRACE(kind);
        try {
            fit_under_cap(bytes, 1, KeepMetadata::icc_profile);
            // Reached only if fit_under_cap returns normally; an exception of another type passes
            // the handler and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()), "");
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// Compares two routes to optimised Huffman tables: chosen while encoding, and applied afterwards
// to a finished JPEG. Only the entropy coding differs, so the decoded pixels must match exactly,
// and the EXIF added in between must survive.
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
