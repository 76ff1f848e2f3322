#include "image/image.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "image/decode.h"
#include "image/huffman.h"
#include "image/jpeg_header.h"
#include "image/jpeg_passes.h"
#include "image/jpeg_segments.h"
#include "image/ladder.h"
#include "image/transform.h"

namespace kestrova::image {

int read_orientation(const std::string& data) {
    if (looks_like_jpeg(data)) {
        const auto header = read_jpeg_header(data);
        return header ? exif_orientation(header->metadata.exif) : 1;
    }
    // BMP and GIF carry no EXIF; libvips reads BMP through a loader that decodes it whole.
    if (data.starts_with("BM") || data.starts_with("GIF8")) return 1;
    return library_orientation(data);
}

std::optional<int> jpeg_orientation_from_head(std::string_view head) {
    if (!looks_like_jpeg(head)) return std::nullopt;
    const auto header = read_jpeg_header(head);
    if (!header) return std::nullopt;
    return exif_orientation(header->metadata.exif);
}

CameraBody read_jpeg_camera_body(std::string_view head) {
    const auto exif = find_segment(head, 0xE1, EXIF_SIGNATURE);
    return exif ? exif_camera_body(*exif) : CameraBody{};
}

std::optional<std::string> upright_jpeg(const std::string& data, int quality) {
    try {
        const int orientation = read_orientation(data);
        if (orientation == 1) return std::nullopt;
        std::string upright;
        {
            PixelBuffer buffer;
            PixelBudget::Lease lease;
            RgbImage image = decode_image(data, buffer, KeepMetadata::icc_profile, lease);
            JpegSettings settings;
            settings.quality = quality;
            settings.metadata = &image.metadata;
            encode_jpeg_rows(*upright_rows(image, orientation), settings, upright);
        }
        // Optimised coding needs every coefficient in memory: done once the pixels are freed.
        std::string optimised = optimize_huffman(upright);
        upright = std::string();
        release_free_memory();
        return optimised;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

LadderResult fit_under_cap(const std::string& data, long long cap, KeepMetadata keep,
                           LadderOrder order, PixelBuffer* buffer) {
    PixelBuffer own;
    LadderResult result;
    {
        PixelBudget::Lease lease;
        const auto full = decode_photo(data, buffer ? *buffer : own, keep, lease);
        result = run_ladder(*full, cap, order);
    }
    if (!buffer) {
        own.release();
        release_free_memory();
    }
    return result;
}

void reencode_jpeg(const std::string& data, int quality, KeepMetadata keep, PixelBuffer& buffer,
                   std::string& out) {
    PixelBudget::Lease lease;
    JpegSettings settings;
    settings.quality = quality;
    // A plain JPEG streams from decoder to encoder. One that libjpeg so much as warns about
    // part-way goes the way every other file goes, through the decoder that hands it to libvips.
    try {
        const auto photo = decode_photo(data, buffer, keep, lease, Passes::one);
        settings.metadata = &photo->metadata();
        encode_jpeg_rows(*photo->pass(), settings, out);
        return;
    } catch (const JpegPassError&) {
    }
    const RgbImage image = decode_image(data, buffer, keep, lease);
    MemoryRows rows(image);
    settings.metadata = &image.metadata;
    encode_jpeg_rows(rows, settings, out);
}

// Under a sanitizer its own allocator serves malloc: glibc's trim would only walk arenas it does
// not use, and it races with threads leaving (glibc aborts in its arena bookkeeping).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KESTROVA_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTROVA_SANITIZED_ALLOCATOR 1
#endif
#endif

void release_free_memory() {
#if defined(__GLIBC__) && !defined(KESTROVA_SANITIZED_ALLOCATOR)
    malloc_trim(0);
#endif
}

void configure_allocator() {
#ifdef __GLIBC__
    // A photo is a handful of large buffers touched by several threads; with one malloc arena
    // per thread, each keeps the last photo's freed buffers resident, which costs more peak
    // memory than a photo's decoded pixels. One shared arena costs nothing measurable.
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace kestrova::image
