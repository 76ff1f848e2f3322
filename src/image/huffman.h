#pragma once

#include <string>

namespace kestrova::image {

// The same JPEG with optimised Huffman tables: coefficients, quantisation and sampling are
// copied untouched, so the pixels are exactly those of the input, and so are its EXIF, colour
// profile and comment markers. Optimised coding needs every
// coefficient of the image in memory; doing it here, after the pixels are encoded and freed,
// keeps the decoded photo and that buffer from being held at the same time.
// Throws std::runtime_error when the input is not a JPEG libjpeg can read.
std::string optimize_huffman(const std::string& jpeg);

}  // namespace kestrova::image
