#pragma once

#include <string>

#include "image/jpeg_header.h"
#include "image/pixels.h"

namespace kestrova::image {

// Decodes a plain colour JPEG (three components, YCbCr or RGB, 8-bit) into buffer with libjpeg
// on the calling thread. False, with nothing decoded, for any other JPEG and for any data that
// libjpeg reports an error or even a warning about: the caller then hands it to libvips, which
// decides what those mean. out gets the size and pixels; its metadata is left to the caller.
bool decode_plain_jpeg(const std::string& data, const JpegHeader& header, PixelBuffer& buffer,
                       RgbImage& out);

}  // namespace kestrova::image
