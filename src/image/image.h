#pragma once

// The image steps that photo preparation and the compression tool are made of: bytes in, bytes
// out, with the image library's errors turned into std::runtime_error. Callers check
// library_available() first; without the library every step would pass its bytes through.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/exif.h"
#include "image/library.h"
#include "image/pixels.h"

namespace kestrova::image {

// The size ladder both the upload preparation and the compression tool use, each with its own
// cap table. Rungs, in the order the plain ladder tries them: full size at each of
// QUALITY_RUNGS, then DOWNSCALE_PASSES Lanczos downscales from the full-size image at
// DOWNSCALE_QUALITY, then the smallest downscale at LAST_RESORT_QUALITY.
constexpr int QUALITY_RUNGS[] = {88, 82, 75, 68, 60};
constexpr int QUALITY_RUNG_COUNT = 5;
constexpr int DOWNSCALE_PASSES = 6;
constexpr double DOWNSCALE_FACTOR = 0.85;
constexpr int DOWNSCALE_QUALITY = 75;
constexpr int LAST_RESORT_QUALITY = 60;
constexpr int LAST_RESORT_RUNG = QUALITY_RUNG_COUNT + DOWNSCALE_PASSES;

// sequential: every rung in order, each encoded whole, until one fits, as the rule is written.
// fast: the same rungs in the same order, each encoding abandoned as soon as it passes the cap;
// tests and the benchmark hold it to the sequential choice.
enum class LadderOrder { sequential, fast };

// What a re-encoding keeps of the source's metadata. Pixels are never converted between colour
// spaces when they need not be, so an RGB profile stays true to them; the EXIF block is kept
// as it is (orientation included, so the pixels must not have been turned).
enum class KeepMetadata { icc_profile, exif_and_icc_profile };

struct LadderResult {
    std::string bytes;
    int rung = 0;  // index into the rung order above; LAST_RESORT_RUNG for the last resort
    int width = 0;
    int height = 0;
    int encodes = 0;  // encodings started, abandoned ones included
};

// The cap of a quality key in a module's cap table, the key read trimmed and in lower case
// (" 2MB " is "2mb"); no value when the table has no such key.
std::optional<long long> cap_for_key(const std::map<std::string, long long>& table,
                                     const std::string& key);

// The six downscale sizes: each side times 0.85, 0.85², … (a running double product),
// truncated, at least 1.
std::vector<std::pair<int, int>> downscale_sizes(int width, int height);

// The EXIF orientation of a photo, read from its header only (no pixel is decoded). Missing,
// zero or unreadable count as 1, as does data that is no image at all.
int read_orientation(const std::string& data);

// The EXIF orientation of a JPEG from the first bytes of its file, as read_orientation gives it
// for the whole file; no value when head is no JPEG or ends before the JPEG's header does.
std::optional<int> jpeg_orientation_from_head(std::string_view head);

// The camera body a JPEG's EXIF names, from the first bytes of its file; empty for other formats
// and photos without EXIF.
CameraBody read_jpeg_camera_body(std::string_view head);

// The photo turned upright by its EXIF orientation and encoded as JPEG at quality with optimised
// coding, its RGB colour profile kept and no EXIF written (so no orientation either); no value
// when it is upright already or cannot be decoded or encoded. Never throws.
std::optional<std::string> upright_jpeg(const std::string& data, int quality);

// A photo turned upright by its EXIF orientation as an original: its EXIF (Orientation set to
// 1, the embedded thumbnail dropped), XMP, IPTC, colour profile and comments kept. A JPEG turns
// losslessly, its coefficients moved and nothing re-encoded, wherever its edge blocks fill whole
// MCUs; otherwise, and for other formats, it is decoded, turned and encoded at fallback_quality
// with optimised coding, the metadata still kept (a format other than JPEG keeps its EXIF and
// profile). No value when it is upright already or cannot be turned. Never throws.
struct UprightPhoto {
    std::string bytes;
    bool lossless = false;
};
std::optional<UprightPhoto> upright_keeping_metadata(const std::string& data, int fallback_quality);

// Decodes data (alpha dropped, everything made 8-bit RGB) and fits it under cap bytes with the
// ladder, decoding into buffer when one is given (a caller working through many photos keeps
// one). Throws std::runtime_error when the data cannot be decoded or encoded.
LadderResult fit_under_cap(const std::string& data, long long cap, KeepMetadata keep,
                           LadderOrder order = LadderOrder::fast, PixelBuffer* buffer = nullptr);

// Decodes data and encodes it as JPEG at quality into out, reusing buffer's and out's memory.
// Throws std::runtime_error when the data cannot be decoded or encoded.
void reencode_jpeg(const std::string& data, int quality, KeepMetadata keep, PixelBuffer& buffer,
                   std::string& out);

// Hands memory freed by the last photo back to the system, so that what one photo left behind
// in the allocator does not add to the next photo's peak.
void release_free_memory();

// Process-wide allocator settings for image work; start-up calls this once, before any thread.
void configure_allocator();

}  // namespace kestrova::image
