#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "image/jpeg_encoder.h"

namespace kestrova::image {

// Largest image we agree to decode (Pillow's decompression-bomb limit): a header claiming more
// fails that file before any pixel memory is taken.
constexpr long long MAX_PIXELS = 178'956'970;

// Throws std::runtime_error when width x height is over MAX_PIXELS.
void check_pixel_count(long long width, long long height);

// Memory for one decoded photo, kept from one photo to the next: a fresh 36 MB buffer per
// decode costs more in page faults than the decode itself. Images made from it borrow its bytes,
// so each must be gone before the next decode into the same buffer.
class PixelBuffer {
  public:
    unsigned char* reserve(std::size_t size);
    void release();

  private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t capacity_ = 0;
};

// A decoded photo: 8-bit RGB rows, width * 3 bytes each, one after the other, and what its
// re-encodings are to carry.
struct RgbImage {
    int width = 0;
    int height = 0;
    const unsigned char* pixels = nullptr;
    JpegMetadata metadata;
};

// The encoder's view of an RgbImage.
class MemoryRows : public RowSource {
  public:
    explicit MemoryRows(const RgbImage& image) : image_(image) {}
    int width() const override { return image_.width; }
    int height() const override { return image_.height; }
    const unsigned char* rows(int y, int, std::size_t& stride) override {
        stride = static_cast<std::size_t>(image_.width) * 3;
        return image_.pixels + stride * static_cast<std::size_t>(y);
    }

  private:
    const RgbImage& image_;
};

// A decoded photo whose rows can be read from the top any number of times: pixels held in
// memory, or a progressive JPEG decoded again from its coefficients on each pass.
class Photo {
  public:
    virtual ~Photo() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual const JpegMetadata& metadata() const = 0;
    // Rows top to bottom; one pass at a time.
    virtual std::unique_ptr<RowSource> pass() = 0;
};

// A Photo over an RgbImage, whose pixels must outlive it.
class PixelPhoto : public Photo {
  public:
    explicit PixelPhoto(RgbImage image) : image_(std::move(image)) {}
    int width() const override { return image_.width; }
    int height() const override { return image_.height; }
    const JpegMetadata& metadata() const override { return image_.metadata; }
    std::unique_ptr<RowSource> pass() override { return std::make_unique<MemoryRows>(image_); }

  private:
    RgbImage image_;
};

}  // namespace kestrova::image
