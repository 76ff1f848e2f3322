// Lanczos (a = 3) resampling computed the way the common two-pass 8-bit resampler does it:
// double-precision weights per output position, normalised and turned into 22-bit fixed point,
// a horizontal pass into 8-bit rows, then a vertical pass over those rows. Same weights and the
// same rounding give the same pixels, so a downscale encodes to the size users see from that
// resampler. Unlike it, rows are computed as the encoder pulls them: only the few horizontally
// resampled rows the vertical window needs are held, and an abandoned encoding stops the resize
// with it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "image/transform.h"

namespace kestrova::image {
namespace {

constexpr int PRECISION_BITS = 32 - 8 - 2;
constexpr int SUPPORT = 3;
constexpr int BLOCK_ROWS = 16;
constexpr int LANES = BLOCK_ROWS * 3;  // a block's bytes per source column

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x = x * std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos(double x) {
    if (-3.0 <= x && x < 3.0) return sinc(x) * sinc(x / 3);
    return 0.0;
}

unsigned char clip8(std::int32_t sum) {
    return static_cast<unsigned char>(std::clamp(sum >> PRECISION_BITS, 0, 255));
}

// For each output position along one axis: the first input position it reads, how many it
// reads, and their weights (size per position, unused ones zero).
struct Taps {
    int size = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;
};

Taps taps_for(int in_size, int out_size) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = SUPPORT * filter_scale;
    Taps taps;
    taps.size = static_cast<int>(std::ceil(support)) * 2 + 1;
    taps.first.resize(out_size);
    taps.count.resize(out_size);
    taps.weights.assign(static_cast<std::size_t>(out_size) * taps.size, 0);
    std::vector<double> k(taps.size);
    for (int out = 0; out < out_size; ++out) {
        const double center = (out + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(center - support + 0.5));
        const int end = std::min(in_size, static_cast<int>(center + support + 0.5));
        const int count = end - first;
        double total = 0.0;
        for (int i = 0; i < count; ++i) {
            k[i] = lanczos((i + first - center + 0.5) * (1.0 / filter_scale));
            total += k[i];
        }
        std::int32_t* weights = &taps.weights[static_cast<std::size_t>(out) * taps.size];
        for (int i = 0; i < count; ++i) {
            const double w = total != 0.0 ? k[i] / total : k[i];
            weights[i] = static_cast<std::int32_t>(w < 0 ? -0.5 + w * (1 << PRECISION_BITS)
                                                         : 0.5 + w * (1 << PRECISION_BITS));
        }
        taps.first[out] = first;
        taps.count[out] = count;
    }
    return taps;
}

// The two inner loops, where nearly all of a resize's time goes. They are compiled twice on x86
// compilers that can target one function at AVX2: its 8-lane 32-bit multiply does in one step
// what the SSE2 baseline needs several for.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KESTROVA_KERNEL [[gnu::always_inline]] inline
#define KESTROVA_AVX2_DISPATCH 1
#else
#define KESTROVA_KERNEL inline
#define KESTROVA_AVX2_DISPATCH 0
#endif

// Horizontal pass over a block laid out column by column (LANES bytes per source column): for
// each output pixel, the weighted sum of its source columns, all lanes at once.
KESTROVA_KERNEL void sum_columns(const unsigned char* columns, const Taps& taps, int out_width,
                                 unsigned char* const* out, int out_rows) {
    for (int x = 0; x < out_width; ++x) {
        const std::int32_t* k = &taps.weights[static_cast<std::size_t>(x) * taps.size];
        const unsigned char* column = columns + static_cast<std::size_t>(taps.first[x]) * LANES;
        std::int32_t sums[LANES];
        for (int j = 0; j < LANES; ++j) sums[j] = 1 << (PRECISION_BITS - 1);
        for (int i = 0; i < taps.count[x]; ++i, column += LANES) {
            const std::int32_t weight = k[i];
            for (int j = 0; j < LANES; ++j) sums[j] += column[j] * weight;
        }
        for (int r = 0; r < out_rows; ++r) {
            out[r][3 * x] = clip8(sums[3 * r]);
            out[r][3 * x + 1] = clip8(sums[3 * r + 1]);
            out[r][3 * x + 2] = clip8(sums[3 * r + 2]);
        }
    }
}

// Vertical pass for one output row: the weighted sum of count rows of n bytes.
KESTROVA_KERNEL void sum_rows(const unsigned char* const* rows, const std::int32_t* weights,
                              int count, std::size_t n, std::int32_t* sums, unsigned char* out) {
    for (std::size_t j = 0; j < n; ++j) sums[j] = 1 << (PRECISION_BITS - 1);
    for (int i = 0; i < count; ++i) {
        const unsigned char* in = rows[i];
        const std::int32_t weight = weights[i];
        for (std::size_t j = 0; j < n; ++j) sums[j] += in[j] * weight;
    }
    for (std::size_t j = 0; j < n; ++j) out[j] = clip8(sums[j]);
}

#if KESTROVA_AVX2_DISPATCH
[[gnu::target("avx2")]] void sum_columns_avx2(const unsigned char* columns, const Taps& taps,
                                              int out_width, unsigned char* const* out,
                                              int out_rows) {
    sum_columns(columns, taps, out_width, out, out_rows);
}
[[gnu::target("avx2")]] void sum_rows_avx2(const unsigned char* const* rows,
                                           const std::int32_t* weights, int count, std::size_t n,
                                           std::int32_t* sums, unsigned char* out) {
    sum_rows(rows, weights, count, n, sums, out);
}
bool has_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}
#endif

void resample_columns(const unsigned char* columns, const Taps& taps, int out_width,
                      unsigned char* const* out, int out_rows) {
#if KESTROVA_AVX2_DISPATCH
    if (has_avx2()) return sum_columns_avx2(columns, taps, out_width, out, out_rows);
#endif
    sum_columns(columns, taps, out_width, out, out_rows);
}

void resample_rows(const unsigned char* const* rows, const std::int32_t* weights, int count,
                   std::size_t n, std::int32_t* sums, unsigned char* out) {
#if KESTROVA_AVX2_DISPATCH
    if (has_avx2()) return sum_rows_avx2(rows, weights, count, n, sums, out);
#endif
    sum_rows(rows, weights, count, n, sums, out);
}

class LanczosRows : public RowSource {
  public:
    LanczosRows(std::unique_ptr<RowSource> source, int width, int height)
        : source_(std::move(source)),
          width_(width),
          height_(height),
          across_(taps_for(source_->width(), width)),
          down_(taps_for(source_->height(), height)),
          row_bytes_(static_cast<std::size_t>(width) * 3),
          ring_rows_(down_.size + BLOCK_ROWS),
          ring_(static_cast<std::size_t>(ring_rows_) * row_bytes_),
          window_(down_.size),
          sums_(row_bytes_) {}

    int width() const override { return width_; }
    int height() const override { return height_; }

    const unsigned char* rows(int y, int count, std::size_t& stride) override {
        strip_.resize(static_cast<std::size_t>(count) * row_bytes_);
        for (int i = 0; i < count; ++i) vertical(y + i, strip_.data() + row_bytes_ * i);
        stride = row_bytes_;
        return strip_.data();
    }

  private:
    // The horizontally resampled source row, kept in a ring that holds the vertical window and
    // one block more.
    const unsigned char* source_row(int row) {
        if (row < held_from_ || row >= held_to_) {
            if (row != held_to_) held_from_ = held_to_ = row;  // not the next one: start afresh
            const int count = std::min(BLOCK_ROWS, source_->height() - held_to_);
            horizontal(held_to_, count);
            held_to_ += count;
            held_from_ = std::max(held_from_, held_to_ - ring_rows_);
        }
        return ring_.data() + row_bytes_ * (row % ring_rows_);
    }

    // Resamples count (at most BLOCK_ROWS) source rows from row on. The block is first laid out
    // column by column, so that each output pixel sums whole columns of the block: a fixed-size
    // inner loop over the block's rows and channels, which compilers vectorise.
    void horizontal(int row, int count) {
        const int in_width = source_->width();
        columns_.resize(static_cast<std::size_t>(in_width) * LANES);
        std::size_t stride = 0;
        const unsigned char* block = source_->rows(row, count, stride);
        for (int r = 0; r < count; ++r) {
            const unsigned char* in = block + stride * r;
            unsigned char* column = columns_.data() + 3 * r;
            for (int x = 0; x < in_width; ++x, in += 3, column += LANES) {
                column[0] = in[0];
                column[1] = in[1];
                column[2] = in[2];
            }
        }
        unsigned char* out[BLOCK_ROWS];
        for (int r = 0; r < count; ++r)
            out[r] = ring_.data() + row_bytes_ * ((row + r) % ring_rows_);
        resample_columns(columns_.data(), across_, width_, out, count);
    }

    void vertical(int y, unsigned char* out) {
        const int first = down_.first[y], count = down_.count[y];
        for (int i = 0; i < count; ++i) window_[i] = source_row(first + i);
        resample_rows(window_.data(), &down_.weights[static_cast<std::size_t>(y) * down_.size],
                      count, row_bytes_, sums_.data(), out);
    }

    std::unique_ptr<RowSource> source_;
    int width_, height_;
    Taps across_, down_;
    std::size_t row_bytes_;
    int ring_rows_;
    std::vector<unsigned char> ring_;
    std::vector<unsigned char> columns_;
    std::vector<const unsigned char*> window_;  // the source rows of one output row
    std::vector<std::int32_t> sums_;
    std::vector<unsigned char> strip_;
    int held_from_ = 0, held_to_ = 0;  // source rows [held_from_, held_to_) are in the ring
};

}  // namespace

std::unique_ptr<RowSource> resized_rows(std::unique_ptr<RowSource> source, int width, int height) {
    if (width < 1 || height < 1 || source->width() < 1 || source->height() < 1) {
        throw std::runtime_error("cannot resize " + std::to_string(source->width()) + " x " +
                                 std::to_string(source->height()) + " to " + std::to_string(width) +
                                 " x " + std::to_string(height));
    }
    return std::make_unique<LanczosRows>(std::move(source), width, height);
}

RgbImage resize_into(std::unique_ptr<RowSource> source, int width, int height,
                     PixelBuffer& buffer) {
    const auto rows = resized_rows(std::move(source), width, height);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    unsigned char* pixels = buffer.reserve(row_bytes * static_cast<std::size_t>(height));
    std::size_t stride = 0;
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels + row_bytes * static_cast<std::size_t>(y), rows->rows(y, 1, stride),
                    row_bytes);
    }
    RgbImage out;
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    return out;
}

RgbImage resize_into(const RgbImage& image, int width, int height, PixelBuffer& buffer) {
    RgbImage out = resize_into(std::make_unique<MemoryRows>(image), width, height, buffer);
    out.metadata = image.metadata;
    return out;
}

}  // namespace kestrova::image
