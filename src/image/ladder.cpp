#include "image/ladder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "ascii_text.h"
#include "image/codec.h"

namespace kestrova::image {

std::optional<long long> cap_for_key(const std::map<std::string, long long>& table,
                                     const std::string& key) {
    const auto found = table.find(ascii_lower(trim_ascii_space(key)));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

std::vector<std::pair<int, int>> downscale_sizes(int width, int height) {
    std::vector<std::pair<int, int>> sizes;
    double factor = DOWNSCALE_FACTOR;
    for (int pass = 0; pass < DOWNSCALE_PASSES; ++pass) {
        sizes.emplace_back(std::max(1, static_cast<int>(width * factor)),
                           std::max(1, static_cast<int>(height * factor)));
        factor *= DOWNSCALE_FACTOR;
    }
    return sizes;
}

namespace {

vips::VImage resize_to(const vips::VImage& full, int width, int height) {
    return guarded([&] {
        vips::VImage out =
            full.resize(static_cast<double>(width) / full.width(),
                        vips::VImage::option()
                            ->set("vscale", static_cast<double>(height) / full.height())
                            ->set("kernel", VIPS_KERNEL_LANCZOS3));
        if (out.width() != width || out.height() != height) {
            throw std::runtime_error("resize produced " + std::to_string(out.width()) + " x " +
                                     std::to_string(out.height()) + " instead of " +
                                     std::to_string(width) + " x " + std::to_string(height));
        }
        return out;
    });
}

// One ladder run over one decoded image: knows every rung's size and quality, encodes rungs on
// request, and keeps the smallest resize for the last resort so it is not resized twice.
class Ladder {
  public:
    Ladder(const vips::VImage& full, long long cap)
        : full_(full), cap_(cap), sizes_(downscale_sizes(full.width(), full.height())) {}

    int quality(int rung) const {
        if (rung < QUALITY_RUNG_COUNT) return QUALITY_RUNGS[rung];
        return rung == LAST_RESORT_RUNG ? LAST_RESORT_QUALITY : DOWNSCALE_QUALITY;
    }
    std::pair<int, int> size(int rung) const {
        if (rung < QUALITY_RUNG_COUNT) return {full_.width(), full_.height()};
        return rung == LAST_RESORT_RUNG ? sizes_.back() : sizes_[rung - QUALITY_RUNG_COUNT];
    }

    vips::VImage image(int rung) {
        if (rung < QUALITY_RUNG_COUNT) return full_;
        const auto [width, height] = size(rung);
        if (rung < LAST_RESORT_RUNG - 1) return resize_to(full_, width, height);
        if (!smallest_)
            smallest_ = guarded([&] { return resize_to(full_, width, height).copy_memory(); });
        return *smallest_;
    }

    std::string encode(int rung) {
        ++encodes_;
        return encode_jpeg(image(rung), quality(rung));
    }

    // The encoding of rung when it fits under the cap; stops early when it cannot.
    std::optional<std::string> encode_if_fits(int rung) {
        ++encodes_;
        return encode_jpeg_within(image(rung), quality(rung), cap_);
    }

    LadderResult result(int rung, std::string bytes) const {
        const auto [width, height] = size(rung);
        return LadderResult{std::move(bytes), rung, width, height, encodes_};
    }

    long long cap() const { return cap_; }

  private:
    const vips::VImage& full_;
    long long cap_;
    std::vector<std::pair<int, int>> sizes_;
    std::optional<vips::VImage> smallest_;
    int encodes_ = 0;
};

LadderResult run_sequential(Ladder& ladder) {
    for (int rung = 0; rung < LAST_RESORT_RUNG; ++rung) {
        std::string bytes = ladder.encode(rung);
        if (static_cast<long long>(bytes.size()) <= ladder.cap()) {
            return ladder.result(rung, std::move(bytes));
        }
    }
    return ladder.result(LAST_RESORT_RUNG, ladder.encode(LAST_RESORT_RUNG));
}

// Encoded size relative to full size at quality 60, for guessing where to start; a wrong guess
// costs encodings, never a different choice. The ratios sit at the low end of what photos show,
// so a near guess errs toward the larger rung: an encoding that does not fit is abandoned
// part-way, while one that fits too easily costs a whole further encoding above it.
constexpr std::array<double, QUALITY_RUNG_COUNT> QUALITY_SIZE_RATIO = {1.8, 1.45, 1.2, 1.08, 1.0};
constexpr double DOWNSCALE_SIZE_RATIO = 1.1;  // quality 75 over quality 60, before the area

// The first rung in [first, last] that fits, starting from guess. Encoded sizes fall rung by
// rung (quality down, then area down), so rung r is the answer exactly when it fits and r - 1
// does not: walk from the guess until that boundary is seen.
std::optional<LadderResult> first_fit(Ladder& ladder, int first, int last, int guess,
                                      std::optional<std::string> known_last) {
    std::optional<std::string> fitting;
    int rung = guess;
    auto fits = [&](int r) -> std::optional<std::string> {
        if (r == last && known_last) return known_last;
        return ladder.encode_if_fits(r);
    };
    fitting = fits(rung);
    if (fitting) {
        while (rung > first) {
            std::optional<std::string> above = fits(rung - 1);
            if (!above) break;
            fitting = std::move(above);
            --rung;
        }
        return ladder.result(rung, std::move(*fitting));
    }
    while (rung < last) {
        ++rung;
        fitting = fits(rung);
        if (fitting) return ladder.result(rung, std::move(*fitting));
    }
    return std::nullopt;
}

// Decode once (done by the caller), encode the lowest quality first: if even that does not
// fit, no quality rung can, and its size predicts the downscale rung; otherwise it predicts the
// quality rung. Either way only the guess and its neighbours are encoded, and encodings that
// cannot fit are abandoned as soon as they pass the cap.
LadderResult run_fast(Ladder& ladder) {
    const int lowest = QUALITY_RUNG_COUNT - 1;
    std::string at_lowest = ladder.encode(lowest);
    const double size = static_cast<double>(at_lowest.size());
    const double cap = static_cast<double>(ladder.cap());
    if (size <= cap) {
        int guess = lowest;
        for (int r = 0; r < lowest; ++r) {
            if (size * QUALITY_SIZE_RATIO[r] <= cap) {
                guess = r;
                break;
            }
        }
        return *first_fit(ladder, 0, lowest, guess, std::move(at_lowest));
    }
    at_lowest.clear();
    at_lowest.shrink_to_fit();

    const int first = QUALITY_RUNG_COUNT, last = LAST_RESORT_RUNG - 1;
    int guess = last;
    const double full_area = static_cast<double>(ladder.size(0).first) * ladder.size(0).second;
    for (int r = first; r <= last; ++r) {
        const auto [w, h] = ladder.size(r);
        if (size * DOWNSCALE_SIZE_RATIO * (static_cast<double>(w) * h / full_area) <= cap) {
            guess = r;
            break;
        }
    }
    if (auto found = first_fit(ladder, first, last, guess, std::nullopt)) return *found;
    return ladder.result(LAST_RESORT_RUNG, ladder.encode(LAST_RESORT_RUNG));
}

}  // namespace

LadderResult run_ladder(const vips::VImage& full, long long cap, LadderOrder order) {
    Ladder ladder(full, cap);
    return order == LadderOrder::sequential ? run_sequential(ladder) : run_fast(ladder);
}

LadderResult fit_under_cap(const std::string& data, long long cap, LadderOrder order) {
    LadderResult result;
    {
        const vips::VImage full = decode_rgb(data);
        result = run_ladder(full, cap, order);
    }
    release_free_memory();
    return result;
}

LadderResult fit_under_cap(const std::string& data, long long cap, PixelBuffer& buffer,
                           LadderOrder order) {
    const vips::VImage full = decode_rgb(data, buffer);
    return run_ladder(full, cap, order);
}

}  // namespace kestrova::image
