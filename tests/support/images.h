#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips8>

#include "image/pixels.h"

namespace kestrova::testing {

// Image fixtures made with libvips at test time. Every helper initialises libvips itself.

// RGB with smooth shapes and sensor-like noise, so JPEG sizes behave like a camera's.
vips::VImage photo_image(int width, int height, int seed = 1);
// Pure per-channel noise: compresses badly at any quality.
vips::VImage noise_image(int width, int height, int seed = 1);

std::string jpeg_bytes(const vips::VImage& image, int quality = 92);
// Encodes by file suffix: ".png", ".gif", ".bmp", ".tif", ".webp", ".heic", ".jpg".
std::string encode_as(const vips::VImage& image, const std::string& suffix);
// Whether this build's libvips can write HEIC: the Windows build decodes HEIC (libde265) but has
// no HEVC encoder.
bool can_encode_heic();
// A PNG stored with a colour palette.
std::string palette_png(const vips::VImage& image);

// The JPEG with an EXIF block holding only Orientation (tag 274) = value, any value.
std::string with_exif_orientation(const std::string& jpeg, int value);
// The JPEG with a little-endian EXIF block holding Orientation (274) in IFD0 and
// DateTimeOriginal ("YYYY:MM:DD HH:MM:SS") in the EXIF IFD.
std::string with_exif(const std::string& jpeg, int orientation, const std::string& capture_date);
// The JPEG with an ICC profile in one APP2 segment.
std::string with_icc_profile(const std::string& jpeg, const std::string& profile);
// A small RGB display profile named like Adobe RGB: enough for libjpeg and libvips to carry it.
std::string adobe_rgb_like_profile();
// The JPEG with its frame header claiming width x height; the scan data stays tiny.
std::string with_claimed_size(const std::string& jpeg, int width, int height);

struct ImageInfo {
    int width = 0;
    int height = 0;
    int bands = 0;
    VipsBandFormat format = VIPS_FORMAT_UCHAR;
    VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB;
    std::string loader;  // e.g. "jpegload_buffer"
    bool has_exif = false;
    int orientation = 1;       // as libvips reads it from the EXIF block
    std::string capture_date;  // DateTimeOriginal, empty when missing
    std::string icc;           // the ICC profile, empty when none
    bool has_icc = false;
};
// Reads the header of encoded bytes; throws when libvips cannot.
ImageInfo inspect(const std::string& bytes);
// Decoded pixels, for comparing content.
vips::VImage decode(const std::string& bytes);
// The stored pixels turned as EXIF orientation 1..8 says, written independently of the code under
// test so a wrong flip or turn shows.
vips::VImage undo_orientation(const vips::VImage& stored, int orientation);
// Mean absolute difference per band between two images of equal size.
double mean_difference(const vips::VImage& a, const vips::VImage& b);

// An 8-bit RGB image's pixels in memory, as the image code takes them.
class RgbPixels {
  public:
    explicit RgbPixels(const vips::VImage& image);
    RgbPixels(const RgbPixels&) = delete;
    RgbPixels& operator=(const RgbPixels&) = delete;
    const image::RgbImage& image() const { return image_; }

  private:
    std::vector<unsigned char> bytes_;
    image::RgbImage image_;
};

void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

}  // namespace kestrova::testing
