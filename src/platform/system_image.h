#pragma once

#include <functional>
#include <string>

// Image formats decoded by the operating system's own codecs, where the image library has no
// reader of its own on that system: BMP on Windows (Windows Imaging Component), whose libvips
// build reads BMP only through ImageMagick, which is not part of it.
namespace kestrova::platform {

// Gives the pixel memory for an image of width x height as packed 8-bit RGB rows; it may wait
// for the memory, or throw to refuse the image.
using ReservePixels = std::function<unsigned char*(int width, int height)>;

// Decodes a BMP into packed 8-bit RGB rows (alpha dropped) in the memory reserve gives. False
// when this system leaves BMP to the image library; std::runtime_error when data cannot be
// decoded.
bool decode_bmp(const std::string& data, const ReservePixels& reserve);

}  // namespace kestrova::platform
