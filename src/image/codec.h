#pragma once

#include <optional>
#include <string>

#include <vips/vips8>

namespace kestrova::image {

// Largest image we agree to decode (Pillow's decompression-bomb limit): a header claiming more
// fails that file before any pixel memory is taken.
constexpr long long MAX_PIXELS = 178'956'970;

// Runs f, turning libvips errors into std::runtime_error with libvips' own message: the one
// place where the image library's exceptions become the program's errors.
template <class F>
auto guarded(F&& f) -> decltype(f());

// Opens data lazily (header only; pixels decode when read). Truncated or corrupt pixel data
// fails when read instead of yielding grey filler. data must outlive the returned image.
vips::VImage open_image(const std::string& data);

// Throws when the header claims more than MAX_PIXELS.
void check_pixel_count(const vips::VImage& image);

// EXIF Orientation (tag 274) as a whole number; missing, zero or unreadable count as 1. Values
// outside 1..8 are returned as they are.
int read_orientation(const vips::VImage& image);

// Alpha dropped (not blended, as a plain RGB conversion does), palette, grey, CMYK and 16-bit
// images turned into 8-bit sRGB with three bands.
vips::VImage to_rgb8(vips::VImage image);

// The whole image decoded into memory as 8-bit RGB: the one decoded copy a ladder works from.
vips::VImage decode_rgb(const std::string& data);

// JPEG with no metadata at all (so no EXIF orientation), 4:2:0 chroma like camera files.
std::string encode_jpeg(const vips::VImage& image, int quality, bool optimize_coding = false);

// As encode_jpeg, writing into out and reusing its memory: a caller encoding photo after photo
// keeps one buffer instead of mapping (and faulting in) fresh pages for every encoding.
void encode_jpeg_into(const vips::VImage& image, int quality, std::string& out);

// As encode_jpeg, but gives up as soon as the output grows past limit bytes (nullopt): proving
// that a rung does not fit rarely needs the whole encoding.
std::optional<std::string> encode_jpeg_within(const vips::VImage& image, int quality,
                                              long long limit);

// Hands memory freed by the last photo back to the system, so that what one photo left behind
// in the allocator does not add to the next photo's peak.
void release_free_memory();

// Error text of a libvips exception, without its trailing line breaks.
std::string vips_message(const vips::VError& error);

template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const vips::VError& e) {
        throw std::runtime_error(vips_message(e));
    }
}

}  // namespace kestrova::image
