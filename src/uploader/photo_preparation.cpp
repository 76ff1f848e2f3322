/*
 * Turns a photo's bytes into the bytes to send: the EXIF rotation is applied first, then the
 * result is shrunk if it exceeds the chosen cap. Each helper returns nullopt for "keep the bytes
 * you have", so a photo that needs neither step passes through unchanged with reencoded false. The
 * cap comes second because re-encoding a rotated photo changes its size.
 */
#include "uploader/photo_preparation.h"

#include "image/codec.h"
#include "image/huffman.h"
#include "image/ladder.h"
#include "image/library.h"

namespace kestrova::uploader {

const std::map<std::string, long long> QUALITY_LIMIT_BYTES = {
    {"1mb", 1048576},
    {"2mb", 2097152},
    {"3mb", 3145728},
};

namespace {

constexpr int ORIENTATION_QUALITY = 95;

}  // namespace

std::optional<std::string> _apply_exif_orientation(const std::string& data) {
    if (!image::library_available()) return std::nullopt;
    try {
        // The header alone tells the orientation, so an upright photo is never decoded.
        const vips::VImage header = image::open_image(data);
        if (image::read_orientation(header) == 1) return std::nullopt;
        image::check_pixel_count(header);
        std::string upright;
        {
            const vips::VImage pixels =
                image::guarded([&] { return image::to_rgb8(header).copy_memory().autorot(); });
            upright = image::encode_jpeg(pixels, ORIENTATION_QUALITY);
        }
        // Optimised coding is applied once the decoded photo is freed (same coefficients).
        std::string optimised = image::optimize_huffman(upright);
        // Assigning a fresh string gives up the buffer, which clear() would normally keep, before
        // free memory is released.
        upright = std::string();
        image::release_free_memory();
        return optimised;
    } catch (const std::exception&) {
        // A failed rotation is not an error for the caller: the photo goes on to the size step
        // with its bytes as they were.
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<std::string> _resize_if_needed(const std::string& data,
                                             const std::string& photo_quality) {
    const auto cap = image::cap_for_key(QUALITY_LIMIT_BYTES, photo_quality);
    // A photo exactly at the cap stays: for "1mb", 1048576 bytes are kept and 1048577 are
    // refitted.
    if (!cap || static_cast<long long>(data.size()) <= *cap) return std::nullopt;
    if (!image::library_available()) return std::nullopt;
    return image::fit_under_cap(data, *cap).bytes;
}

PreparedPhoto prepare_photo(std::string data, const std::string& photo_quality) {
    PreparedPhoto prepared{std::move(data), false};
    if (auto upright = _apply_exif_orientation(prepared.bytes)) {
        prepared.bytes = std::move(*upright);
        prepared.reencoded = true;
    }
    if (auto fitted = _resize_if_needed(prepared.bytes, photo_quality)) {
        prepared.bytes = std::move(*fitted);
        prepared.reencoded = true;
    }
    return prepared;
}

}  // namespace kestrova::uploader
