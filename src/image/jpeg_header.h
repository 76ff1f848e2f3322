#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/exif.h"
#include "image/jpeg_encoder.h"

namespace kestrova::image {

// What a JPEG's markers say before its scan data, read without starting a decoder.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    JpegMetadata metadata;  // JFIF density, the first EXIF segment, the ICC profile if whole
};

bool looks_like_jpeg(std::string_view data);

// The header of a JPEG, or no value when data does not start like one or its markers end
// before a frame header.
std::optional<JpegHeader> read_jpeg_header(std::string_view data);

// Whether an ICC profile describes RGB data, so that it still fits pixels that were not
// converted out of it.
bool is_rgb_profile(std::string_view icc);

}  // namespace kestrova::image
