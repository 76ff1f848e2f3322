#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova::uploader {

// The event service's answers, each read once into the fields the program uses. A field that is
// text but arrives as another JSON value is read as that value's JSON form.

// A JSON value as text: a string as it is, anything else as its JSON form.
std::string json_as_text(const nlohmann::json& value);

// True for a value that counts as present: not null, not empty text, 0, false, [] or {}.
bool json_is_present(const nlohmann::json& value);

// The assignment record: the body of a successful assignment validation.
struct Assignment {
    std::optional<std::string> event_name;  // nothing when missing or null
    std::optional<std::string> photographer_name;
    std::set<std::string> uploaded_filenames;  // none when missing, null or not a list
    std::string photo_quality = "original";    // "original" (no cap) when missing or null
};

// Any JSON value: a record that is no object has none of the fields.
Assignment read_assignment(const nlohmann::json& record);

// The names in the body of a successful uploaded-names query: none when its filenames are
// missing or null. Throws std::runtime_error when the answer is not a JSON object or its
// filenames are not a list.
std::set<std::string> read_uploaded_names(const nlohmann::json& answer);

// One image of a Drive scan. An entry that cannot be downloaded (not an object, a size that is
// no whole number of zero or more) still reads its names and says why in `problem`, so that
// only its own download fails.
struct DriveEntry {
    nlohmann::json file_id;     // sent back unchanged; null when missing
    std::string relative_path;  // "" when missing, null or empty
    std::string name;           // "" when missing, null or empty
    long long size = 0;         // 0 when unknown (missing, null, empty or 0)
    std::string problem;        // "" when the entry can be downloaded

    // The path it is requested and stored under: relative_path, else name, else "photo.jpg",
    // with backslashes turned into "/".
    std::string request_path() const;
    // The name progress lines and failures give it: relative_path, else name, else "photo".
    std::string shown_name() const;
};

DriveEntry read_drive_entry(const nlohmann::json& entry);

// The scan's images: none for null; throws std::runtime_error for anything but a list.
std::vector<DriveEntry> read_drive_entries(const nlohmann::json& images);

// The body of a successful Drive scan.
struct DriveScan {
    std::string folder_name;            // "" when missing, null or empty
    std::vector<DriveEntry> images;     // none when missing or null
    std::string service_account_email;  // "" when missing, null or empty
};

// Throws std::runtime_error when the answer is not a JSON object or its images are not a list.
DriveScan read_drive_scan(const nlohmann::json& result);

}  // namespace kestrova::uploader
