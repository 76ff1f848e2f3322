#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "image/pixel_buffer.h"

namespace kestrova::image {

// The size ladder both the upload preparation and the compression tool use, each with its own
// cap table. Rungs, in the order the plain ladder tries them: full size at each of
// QUALITY_RUNGS, then DOWNSCALE_PASSES Lanczos downscales from the full-size image at
// DOWNSCALE_QUALITY, then the smallest downscale at LAST_RESORT_QUALITY.
constexpr int QUALITY_RUNGS[] = {88, 82, 75, 68, 60};
constexpr int QUALITY_RUNG_COUNT = 5;
constexpr int DOWNSCALE_PASSES = 6;
constexpr double DOWNSCALE_FACTOR = 0.85;
constexpr int DOWNSCALE_QUALITY = 75;
constexpr int LAST_RESORT_QUALITY = 60;
constexpr int LAST_RESORT_RUNG = QUALITY_RUNG_COUNT + DOWNSCALE_PASSES;

// sequential: every rung in order until one fits, as the rule is written.
// fast: the same choice with fewer encodings (see ladder.cpp); tests and the benchmark hold it
// to the sequential choice.
enum class LadderOrder { sequential, fast };

struct LadderResult {
    std::string bytes;
    int rung = 0;  // index into the rung order above; LAST_RESORT_RUNG for the last resort
    int width = 0;
    int height = 0;
    int encodes = 0;  // encodings started, abandoned ones included
};

// The cap of a quality key in a module's cap table, the key read trimmed and in lower case
// (" 2MB " is "2mb"); no value when the table has no such key.
std::optional<long long> cap_for_key(const std::map<std::string, long long>& table,
                                     const std::string& key);

// The six downscale sizes: each side times 0.85, 0.85², … (a running double product),
// truncated, at least 1.
std::vector<std::pair<int, int>> downscale_sizes(int width, int height);

// Fits the decoded 8-bit RGB image under cap bytes. Throws std::runtime_error on library failure.
LadderResult run_ladder(const vips::VImage& full, long long cap,
                        LadderOrder order = LadderOrder::fast);

// Decodes data (alpha dropped, everything made 8-bit RGB) and runs the ladder on it.
LadderResult fit_under_cap(const std::string& data, long long cap,
                           LadderOrder order = LadderOrder::fast);

// As above, decoding into buffer, which a caller working through many photos keeps.
LadderResult fit_under_cap(const std::string& data, long long cap, PixelBuffer& buffer,
                           LadderOrder order = LadderOrder::fast);

}  // namespace kestrova::image
