#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <vips/vips8>

namespace kestrova::image {

// Memory for one decoded photo, kept from one photo to the next: a fresh 36 MB buffer per
// decode costs more in page faults than the decode itself. Images made from it borrow its bytes,
// so each must be gone before the next decode into the same buffer.
class PixelBuffer {
  public:
    unsigned char* reserve(std::size_t size);

  private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t capacity_ = 0;
};

// As decode_rgb, decoding a plain colour JPEG straight into buffer with libjpeg (the same
// decoder and settings libvips uses, so the same pixels). Everything else, and any JPEG libjpeg
// so much as warns about, goes through decode_rgb instead, with its messages and limits.
vips::VImage decode_rgb(const std::string& data, PixelBuffer& buffer);

}  // namespace kestrova::image
