#pragma once

#include <memory>

#include "image/pixels.h"

namespace kestrova::image {

// source's rows resized to width x height with Lanczos resampling, computed strip by strip as
// the encoder asks for rows (reading source top to bottom as far as they need), so an abandoned
// encoding costs only the part of the resize it used.
std::unique_ptr<RowSource> resized_rows(std::unique_ptr<RowSource> source, int width, int height);

// As resized_rows, the whole result computed into buffer; it carries no metadata.
RgbImage resize_into(std::unique_ptr<RowSource> source, int width, int height, PixelBuffer& buffer);
RgbImage resize_into(const RgbImage& image, int width, int height, PixelBuffer& buffer);

// image turned as the EXIF orientation value says (values outside 2..8 leave it as it is).
std::unique_ptr<RowSource> upright_rows(const RgbImage& image, int orientation);

}  // namespace kestrova::image
