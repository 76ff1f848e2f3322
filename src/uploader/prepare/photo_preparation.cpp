#include "uploader/prepare/photo_preparation.h"

#include "image/image.h"
#include "text/byte_sizes.h"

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
    auto upright = image::upright_keeping_metadata(data, ORIENTATION_QUALITY);
    if (!upright) return std::nullopt;
    return std::move(upright->bytes);
}

std::optional<std::string> _resize_if_needed(const std::string& data,
                                             const std::string& photo_quality) {
    const auto cap = image::cap_for_key(QUALITY_LIMIT_BYTES, photo_quality);
    if (!cap || static_cast<long long>(data.size()) <= *cap) return std::nullopt;
    if (!image::library_available()) return std::nullopt;
    // Uploads keep the colour profile; EXIF stays out, as for the orientation step.
    return image::fit_under_cap(data, *cap, image::KeepMetadata::icc_profile).bytes;
}

std::string preparation_note(const PreparedPhoto& prepared) {
    std::string note = prepared.turned ? "turned upright" : "";
    if (prepared.reduced_from > 0) {
        if (!note.empty()) note += ", ";
        note += "reduced to " + size_text(static_cast<long long>(prepared.bytes.size())) +
                " (from " + size_text(prepared.reduced_from) + ")";
    }
    return note;
}

PreparedPhoto prepare_photo(std::string data, const std::string& photo_quality) {
    return prepare_from_buffer(data, photo_quality);
}

PreparedPhoto prepare_from_buffer(std::string& buffer, const std::string& photo_quality) {
    const auto original_size = static_cast<long long>(buffer.size());
    PreparedPhoto prepared;
    // A photo over its cap is encoded again by the size step, which keeps no EXIF: turning it
    // as an original first would only cost time, so it turns by the plain encoding.
    const auto cap = image::cap_for_key(QUALITY_LIMIT_BYTES, photo_quality);
    const bool over_cap = cap && original_size > *cap && image::library_available();
    auto upright = over_cap ? image::upright_jpeg(buffer, ORIENTATION_QUALITY)
                            : _apply_exif_orientation(buffer);
    const std::string& source = upright ? *upright : buffer;
    if (auto fitted = _resize_if_needed(source, photo_quality)) {
        prepared.bytes = std::move(*fitted);
        prepared.reduced_from = original_size;
    } else if (upright) {
        prepared.bytes = std::move(*upright);
        // Over its cap, the turn's encoding alone brought it under: it was reduced all the same.
        if (over_cap) prepared.reduced_from = original_size;
    } else {
        prepared.bytes = std::move(buffer);
        return prepared;
    }
    prepared.reencoded = true;
    prepared.turned = upright.has_value();
    return prepared;
}

}  // namespace kestrova::uploader
