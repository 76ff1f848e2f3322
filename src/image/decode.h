#pragma once

#include <memory>
#include <string>

#include "image/image.h"
#include "image/pixel_budget.h"
#include "image/pixels.h"

namespace kestrova::image {

// Decodes data into buffer as 8-bit RGB, alpha dropped (not blended), palette, grey, CMYK and
// 16-bit images converted. Plain colour JPEGs go straight through libjpeg (the decoder and
// settings libvips uses, so the same pixels); everything else, and any JPEG libjpeg so much as
// warns about, through libvips with its messages. The image's metadata is what keep asks for,
// an ICC profile only while it still describes the pixels. lease gets the decoded pixels' share
// of the process's pixel budget, taken (waiting if need be) before any pixel memory is; the
// caller keeps it while it works with the image. Throws std::runtime_error.
RgbImage decode_image(const std::string& data, PixelBuffer& buffer, KeepMetadata keep,
                      PixelBudget::Lease& lease);

// How often the rows of a decoded photo will be read.
enum class Passes { one, many };

// As decode_image, for work that reads the photo's rows pass by pass. A progressive JPEG keeps
// only the coefficients its decoding needs anyway and decodes again on each pass, instead of
// holding its pixels besides; for a single pass, a baseline JPEG is decoded as its rows are
// read, a few at a time. buffer stays unused then.
std::unique_ptr<Photo> decode_photo(const std::string& data, PixelBuffer& buffer, KeepMetadata keep,
                                    PixelBudget::Lease& lease, Passes passes = Passes::many);

// The EXIF orientation of a file in a format other than JPEG, from the header as libvips reads
// it; 1 when it has none or libvips cannot read the header.
int library_orientation(const std::string& data);

}  // namespace kestrova::image
