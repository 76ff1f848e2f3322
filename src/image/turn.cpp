// Turning by EXIF orientation, row by row as the encoder asks: each upright row is a row or a
// column of the stored pixels, walked forwards or backwards.

#include <cstring>
#include <vector>

#include "image/transform.h"

namespace kestrova::image {
namespace {

class TurnedRows : public RowSource {
  public:
    // Values outside 2..8 become 1, which turn_row copies straight through. Orientations 5 to 8
    // swap the axes, so width() and height() trade places for them.
    TurnedRows(const RgbImage& image, int orientation)
        : image_(image),
          orientation_(orientation >= 2 && orientation <= 8 ? orientation : 1),
          sideways_(orientation_ >= 5),
          stride_(static_cast<std::ptrdiff_t>(image.width) * 3) {}

    int width() const override { return sideways_ ? image_.height : image_.width; }
    int height() const override { return sideways_ ? image_.width : image_.height; }

    // Each row is worked out from the stored pixels alone, so rows may be asked for in any order.
    // The strip is reused: the next call overwrites what this one returned.
    const unsigned char* rows(int y, int count, std::size_t& stride) override {
        const std::size_t row_bytes = static_cast<std::size_t>(width()) * 3;
        strip_.resize(row_bytes * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) turn_row(y + i, strip_.data() + row_bytes * i);
        stride = row_bytes;
        return strip_.data();
    }

  private:
    const unsigned char* at(int x, int y) const {
        return image_.pixels + stride_ * y + static_cast<std::ptrdiff_t>(x) * 3;
    }

    // Upright row y starts at a stored pixel and steps along a row or a column from there.
    void turn_row(int y, unsigned char* out) const {
        // For a stored 4 x 3 image with orientation 6, upright rows are 3 pixels long. Row 0
        // starts at (0, 2) and steps by -12 bytes through (0, 1) to (0, 0): the left column, read
        // upwards, becomes the top row.
        const int last_x = image_.width - 1, last_y = image_.height - 1;
        const unsigned char* in = nullptr;
        std::ptrdiff_t step = 3;
        switch (orientation_) {
            // Mirrored left to right.
            case 2:
                in = at(last_x, y);
                step = -3;
                break;
            // Half a turn: both axes run backwards.
            case 3:
                in = at(last_x, last_y - y);
                step = -3;
                break;
            // Mirrored top to bottom; the rows themselves stay in order.
            case 4:
                in = at(0, last_y - y);
                step = 3;
                break;
            // Transposed: stored column y, read downwards, becomes row y.
            case 5:
                in = at(y, 0);
                step = stride_;
                break;
            case 6:
                in = at(y, last_y);
                step = -stride_;
                break;
            // Transposed about the other diagonal.
            case 7:
                in = at(last_x - y, last_y);
                step = -stride_;
                break;
            // A quarter turn anticlockwise: the right column, read downwards, becomes the top row.
            case 8:
                in = at(last_x - y, 0);
                step = stride_;
                break;
            default:
                in = at(0, y);
                step = 3;
                break;
        }
        const int n = width();
        // An image one pixel wide has a stride of 3, so orientations 5 and 8 come here too; its
        // column is contiguous, and the copy still holds.
        if (step == 3) {
            std::memcpy(out, in, static_cast<std::size_t>(n) * 3);
            return;
        }
        // Only the order of pixels changes; the three bytes within each keep their RGB order even
        // when stepping backwards.
        for (int x = 0; x < n; ++x, in += step, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }

    const RgbImage& image_;
    int orientation_;
    bool sideways_;
    std::ptrdiff_t stride_;
    std::vector<unsigned char> strip_;
};

}  // namespace

// The result refers to image rather than copying it, so image and its pixels must outlive the
// returned rows.
std::unique_ptr<RowSource> upright_rows(const RgbImage& image, int orientation) {
    return std::make_unique<TurnedRows>(image, orientation);
}

}  // namespace kestrova::image
