#pragma once

#include <map>
#include <optional>
#include <string>

namespace kestrova::uploader {

// Size caps of the event's photo_quality; any other key means no cap.
extern const std::map<std::string, long long> QUALITY_LIMIT_BYTES;

// The photo turned upright, as an original, when it carries an orientation other than 1: a JPEG
// losslessly where its edge blocks allow, else encoded at quality 95 (optimised), its EXIF (now
// Orientation 1, no thumbnail), XMP, IPTC and colour profile kept either way; std::nullopt when
// the bytes pass through untouched. Never throws.
std::optional<std::string> _apply_exif_orientation(const std::string& data);

// A JPEG under the cap of photo_quality (or the last resort); std::nullopt when untouched.
// Throws std::runtime_error with the image library's message when it cannot decode or encode.
std::optional<std::string> _resize_if_needed(const std::string& data,
                                             const std::string& photo_quality);

// Both steps in order, as one upload attempt needs them.
struct PreparedPhoto {
    std::string bytes;
    bool reencoded = false;      // bytes are a new JPEG, not the file's own
    bool turned = false;         // turned upright
    long long reduced_from = 0;  // the size before the cap made it smaller; 0 when not reduced
};
PreparedPhoto prepare_photo(std::string data, const std::string& photo_quality);

// What preparation did to a photo, in the words of the list and the receipt: "turned upright",
// "reduced to 1.8 MB (from 15.3 MB)", both, or nothing (empty) for a photo sent as it was.
std::string preparation_note(const PreparedPhoto& prepared);
// The same from a buffer that a thread reads photo after photo into: the bytes move out of it
// only when they go as they are, so a re-encoded photo leaves the buffer's memory for the next.
PreparedPhoto prepare_from_buffer(std::string& buffer, const std::string& photo_quality);

}  // namespace kestrova::uploader
