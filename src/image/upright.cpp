// Turning a photo upright while it stays the photographer's original: a JPEG's coefficients are
// moved losslessly where its blocks allow (TurboJPEG's transform), and every metadata segment
// comes along, edited only where it would now be wrong (orientation, thumbnail, dimensions).

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "image/decode.h"
#include "image/exif.h"
#include "image/huffman.h"
#include "image/image.h"
#include "image/jpeg_header.h"
#include "image/jpeg_segments.h"
#include "image/pixel_budget.h"
#include "image/transform.h"
#include "image/xmp.h"

namespace kestrova::image {
namespace {

constexpr unsigned APP1 = 0xE1;

bool swaps_sides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// The transform that undoes an orientation; values outside the EXIF range keep the pixels as
// they are stored.
TJXOP transform_for(int orientation) {
    switch (orientation) {
        case 2:
            return TJXOP_HFLIP;
        case 3:
            return TJXOP_ROT180;
        case 4:
            return TJXOP_VFLIP;
        case 5:
            return TJXOP_TRANSPOSE;
        case 6:
            return TJXOP_ROT90;
        case 7:
            return TJXOP_TRANSVERSE;
        case 8:
            return TJXOP_ROT270;
        default:
            return TJXOP_NONE;
    }
}

// The metadata segments of a turned photo: EXIF and XMP say it is upright now.
SegmentEdit upright_edit(int orientation) {
    return [swapped = swaps_sides(orientation)](const JpegSegment& segment) {
        std::string payload(segment.payload);
        if (segment.marker == APP1 && payload.starts_with(EXIF_SIGNATURE))
            return std::optional(exif_upright(std::move(payload), swapped));
        if (segment.marker == APP1 && payload.starts_with(XMP_SIGNATURE)) {
            return std::optional(std::string(XMP_SIGNATURE) +
                                 xmp_upright(payload.substr(XMP_SIGNATURE.size())));
        }
        return std::optional(std::move(payload));
    };
}

// The coefficient memory a transform holds: the source's blocks and, for most turns, a second
// set to turn them into (two bytes per coefficient, 64 per block, per component by sampling).
long long transform_bytes(const JpegLayout& layout) {
    for (const auto& segment : layout.segments) {
        const bool frame = segment.marker >= 0xC0 && segment.marker <= 0xCF &&
                           segment.marker != 0xC4 && segment.marker != 0xC8 &&
                           segment.marker != 0xCC;
        if (!frame || segment.payload.size() < 6) continue;
        const auto byte = [&](std::size_t i) {
            return static_cast<long long>(static_cast<unsigned char>(segment.payload[i]));
        };
        const long long height = byte(1) << 8 | byte(2), width = byte(3) << 8 | byte(4);
        const long long components = byte(5);
        if (segment.payload.size() < 6 + 3 * static_cast<std::size_t>(components)) return 0;
        long long max_h = 1, max_v = 1, shares = 0;
        for (long long c = 0; c < components; ++c) {
            max_h = std::max(max_h, byte(7 + 3 * c) >> 4);
            max_v = std::max(max_v, byte(7 + 3 * c) & 15);
        }
        for (long long c = 0; c < components; ++c)
            shares += (byte(7 + 3 * c) >> 4) * (byte(7 + 3 * c) & 15);
        check_pixel_count(width, height);
        return 2 * 2 * width * height * shares / (max_h * max_v);
    }
    return 0;
}

// The lossless turn, or no value where the JPEG's edge blocks (or anything else) do not allow
// one. TurboJPEG copies no marker here: with_metadata_of carries them, edited, from the source.
std::optional<std::string> turned_losslessly(const std::string& data, const JpegLayout& layout,
                                             int orientation) {
    PixelBudget::Lease lease = pixel_budget().acquire(transform_bytes(layout));
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitTransform(), tjDestroy);
    if (!handle) return std::nullopt;
    tjtransform transform{};
    transform.op = transform_for(orientation);
    // Written as baseline scans whatever the source's: the coefficients are the original's either
    // way, and writing progressive scans takes longer than re-encoding the whole photo.
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    const int status =
        tjTransform(handle.get(), reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<unsigned long>(data.size()), 1, &out, &out_size, &transform, 0);
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (status != 0 || out == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), out_size);
}

// Decoded, turned and encoded at quality with optimised coding; the colour profile is the
// decoder's (kept only while it still describes the pixels), and EXIF comes along when keep
// asks for it.
std::string turned_by_encoding(const std::string& data, int orientation, int quality,
                               KeepMetadata keep) {
    std::string encoded;
    {
        PixelBuffer buffer;
        PixelBudget::Lease lease;
        RgbImage image = decode_image(data, buffer, keep, lease);
        if (!image.metadata.exif.empty())
            image.metadata.exif = exif_upright(image.metadata.exif, swaps_sides(orientation));
        JpegSettings settings;
        settings.quality = quality;
        settings.metadata = &image.metadata;
        encode_jpeg_rows(*upright_rows(image, orientation), settings, encoded);
    }
    // Optimised coding needs every coefficient in memory: done once the pixels are freed.
    std::string optimised = optimize_huffman(encoded);
    encoded = std::string();
    release_free_memory();
    return optimised;
}

}  // namespace

std::optional<UprightPhoto> upright_keeping_metadata(const std::string& data,
                                                     int fallback_quality) {
    try {
        const int orientation = read_orientation(data);
        if (orientation == 1) return std::nullopt;
        const auto layout = jpeg_layout(data);
        if (!layout) {
            // Not a JPEG: its EXIF travels through the decoder; other formats' packets stay.
            return UprightPhoto{turned_by_encoding(data, orientation, fallback_quality,
                                                   KeepMetadata::exif_and_icc_profile),
                                false};
        }
        if (auto turned = turned_losslessly(data, *layout, orientation)) {
            if (auto kept = with_metadata_of(*turned, data, false, upright_edit(orientation)))
                return UprightPhoto{std::move(*kept), true};
        }
        const std::string encoded =
            turned_by_encoding(data, orientation, fallback_quality, KeepMetadata::icc_profile);
        if (auto kept = with_metadata_of(encoded, data, true, upright_edit(orientation)))
            return UprightPhoto{std::move(*kept), false};
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kestrova::image
