#include "image/ladder.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "image/transform.h"
#include "text/ascii_text.h"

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

// One ladder run over one decoded image: knows every rung's size and quality, encodes rungs on
// request, and keeps the smallest resize for the last resort so it is not resized twice.
class Ladder {
  public:
    Ladder(Photo& full, long long cap)
        : full_(full), cap_(cap), sizes_(downscale_sizes(full.width(), full.height())) {}

    int quality(int rung) const {
        if (rung < QUALITY_RUNG_COUNT) return QUALITY_RUNGS[rung];
        return rung == LAST_RESORT_RUNG ? LAST_RESORT_QUALITY : DOWNSCALE_QUALITY;
    }
    std::pair<int, int> size(int rung) const {
        if (rung < QUALITY_RUNG_COUNT) return {full_.width(), full_.height()};
        return rung == LAST_RESORT_RUNG ? sizes_.back() : sizes_[rung - QUALITY_RUNG_COUNT];
    }

    // The encoding of rung, or no value when limit is set and the encoding passed it.
    std::optional<std::string> encode(int rung, long long limit) {
        ++encodes_;
        JpegSettings settings;
        settings.quality = quality(rung);
        settings.limit = limit;
        settings.metadata = &full_.metadata();
        std::string out;
        const bool whole = encode_jpeg_rows(*rows(rung), settings, out);
        if (!whole) return std::nullopt;
        return out;
    }

    LadderResult result(int rung, std::string bytes) const {
        const auto [width, height] = size(rung);
        return LadderResult{std::move(bytes), rung, width, height, encodes_};
    }

    long long cap() const { return cap_; }

  private:
    std::unique_ptr<RowSource> rows(int rung) {
        if (rung < QUALITY_RUNG_COUNT) return full_.pass();
        const auto [width, height] = size(rung);
        if (rung < LAST_RESORT_RUNG - 1) return resized_rows(full_.pass(), width, height);
        if (!smallest_) smallest_ = resize_into(full_.pass(), width, height, smallest_pixels_);
        return std::make_unique<MemoryRows>(*smallest_);
    }

    Photo& full_;
    long long cap_;
    std::vector<std::pair<int, int>> sizes_;
    PixelBuffer smallest_pixels_;
    std::optional<RgbImage> smallest_;
    int encodes_ = 0;
};

LadderResult run_sequential(Ladder& ladder) {
    for (int rung = 0; rung < LAST_RESORT_RUNG; ++rung) {
        std::string bytes = *ladder.encode(rung, -1);
        if (static_cast<long long>(bytes.size()) <= ladder.cap()) {
            return ladder.result(rung, std::move(bytes));
        }
    }
    return ladder.result(LAST_RESORT_RUNG, *ladder.encode(LAST_RESORT_RUNG, -1));
}

// The plain order's rungs, each encoding abandoned as soon as it passes the cap. Proving that a
// rung does not fit takes only the part of its encoding (and of its resize, which the encoder
// pulls row by row) that comes before the cap, and nothing shorter can prove it; the rung that
// fits is encoded once, whole. So this is the plain order's choice by construction, for any
// sizes, including ones that do not fall rung by rung, at no more cost than the plain order.
LadderResult run_fast(Ladder& ladder) {
    for (int rung = 0; rung < LAST_RESORT_RUNG; ++rung) {
        if (auto bytes = ladder.encode(rung, ladder.cap()))
            return ladder.result(rung, std::move(*bytes));
    }
    return ladder.result(LAST_RESORT_RUNG, *ladder.encode(LAST_RESORT_RUNG, -1));
}

}  // namespace

LadderResult run_ladder(Photo& full, long long cap, LadderOrder order) {
    Ladder ladder(full, cap);
    return order == LadderOrder::sequential ? run_sequential(ladder) : run_fast(ladder);
}

LadderResult run_ladder(const RgbImage& full, long long cap, LadderOrder order) {
    PixelPhoto photo(full);
    return run_ladder(photo, cap, order);
}

}  // namespace kestrova::image
