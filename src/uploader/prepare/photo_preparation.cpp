#include "uploader/prepare/photo_preparation.h"

#include "image/image.h"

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
    return image::upright_jpeg(data, ORIENTATION_QUALITY);
}

std::optional<std::string> _resize_if_needed(const std::string& data,
                                             const std::string& photo_quality) {
    const auto cap = image::cap_for_key(QUALITY_LIMIT_BYTES, photo_quality);
    if (!cap || static_cast<long long>(data.size()) <= *cap) return std::nullopt;
    if (!image::library_available()) return std::nullopt;
    // Uploads keep the colour profile; EXIF stays out, as for the orientation step.
    return image::fit_under_cap(data, *cap, image::KeepMetadata::icc_profile).bytes;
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

PreparedPhoto prepare_from_buffer(std::string& buffer, const std::string& photo_quality) {
    if (auto upright = _apply_exif_orientation(buffer)) {
        if (auto fitted = _resize_if_needed(*upright, photo_quality))
            return {std::move(*fitted), true};
        return {std::move(*upright), true};
    }
    if (auto fitted = _resize_if_needed(buffer, photo_quality)) return {std::move(*fitted), true};
    return {std::move(buffer), false};
}

}  // namespace kestrova::uploader
