#include "uploader/service/service_records.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "text/ascii_text.h"

namespace kestrova::uploader {

using nlohmann::json;

namespace {

const json* field_of(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::string> optional_text(const json& object, const char* key) {
    const json* value = field_of(object, key);
    if (!value) return std::nullopt;
    return json_as_text(*value);
}

std::string text_or_empty(const json& object, const char* key) {
    return optional_text(object, key).value_or("");
}

// Digits with an optional sign: a whole number, even when too long for long long.
bool looks_whole(const std::string& text) {
    const std::string trimmed = trim_ascii_space(text);
    const std::size_t start = !trimmed.empty() && (trimmed[0] == '+' || trimmed[0] == '-') ? 1 : 0;
    return trimmed.size() > start &&
           std::all_of(trimmed.begin() + static_cast<std::ptrdiff_t>(start), trimmed.end(),
                       [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// A whole number of bytes, 0 when unknown; throws for anything else.
long long size_of(const json& entry) {
    const json* size = field_of(entry, "size");
    if (!size || !json_is_present(*size)) return 0;
    std::optional<long long> value;
    bool out_of_range = false;
    if (size->is_number_unsigned()) {
        out_of_range = size->get<unsigned long long>() > LLONG_MAX;
        if (!out_of_range) value = size->get<long long>();
    } else if (size->is_number_integer()) {
        value = size->get<long long>();
    } else if (size->is_number_float()) {
        // Casting a double outside long long's range is undefined, so the range comes first;
        // 2^63 is the first value that does not fit.
        const double d = size->get<double>();
        out_of_range =
            std::isfinite(d) && (d < -9223372036854775808.0 || d >= 9223372036854775808.0);
        if (std::isfinite(d) && !out_of_range && d == std::trunc(d))
            value = static_cast<long long>(d);
    } else if (size->is_string()) {
        value = parse_whole_number(size->get_ref<const std::string&>());
        out_of_range = !value && looks_whole(size->get_ref<const std::string&>());
    }
    if (out_of_range) {
        throw std::runtime_error("The Drive entry has a size out of range: " + json_as_text(*size));
    }
    if (!value) {
        throw std::runtime_error("The Drive entry's size is not a whole number: " +
                                 json_as_text(*size));
    }
    if (*value < 0) {
        throw std::runtime_error("The Drive entry's size is negative: " + json_as_text(*size));
    }
    return *value;
}

}  // namespace

std::string json_as_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool json_is_present(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
        case json::value_t::discarded:
            return false;
        case json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object:
        case json::value_t::binary:
            return !value.empty();
        case json::value_t::boolean:
            return value.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return value.get<double>() != 0.0;
    }
    return false;
}

Assignment read_assignment(const json& record) {
    Assignment assignment;
    assignment.event_name = optional_text(record, "event_name");
    assignment.photographer_name = optional_text(record, "photographer_name");
    if (const json* names = field_of(record, "uploaded_filenames"); names && names->is_array()) {
        for (const json& name : *names) assignment.uploaded_filenames.insert(json_as_text(name));
    }
    // A null photo_quality would otherwise reach the size step as no text at all; the event
    // service means "no rule" by it, which is what "original" says.
    if (auto quality = optional_text(record, "photo_quality")) {
        assignment.photo_quality = std::move(*quality);
    }
    return assignment;
}

std::set<std::string> read_uploaded_names(const json& answer) {
    const std::string problem = "The uploaded-names answer is not usable: ";
    if (!answer.is_object()) throw std::runtime_error(problem + "not a JSON object");
    std::set<std::string> names;
    const json* list = field_of(answer, "filenames");
    if (!list) return names;
    if (!list->is_array()) throw std::runtime_error(problem + "filenames is not a list");
    for (const json& name : *list) names.insert(json_as_text(name));
    return names;
}

std::string DriveEntry::request_path() const {
    std::string path = !relative_path.empty() ? relative_path : !name.empty() ? name : "photo.jpg";
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string DriveEntry::shown_name() const {
    return !relative_path.empty() ? relative_path : !name.empty() ? name : "photo";
}

DriveEntry read_drive_entry(const json& entry) {
    DriveEntry read;
    if (!entry.is_object()) {
        read.problem = "The Drive entry is not an object: " + json_as_text(entry);
        return read;
    }
    if (const json* file_id = field_of(entry, "file_id")) read.file_id = *file_id;
    read.relative_path = text_or_empty(entry, "relative_path");
    read.name = text_or_empty(entry, "name");
    try {
        read.size = size_of(entry);
    } catch (const std::exception& error) {
        read.problem = error.what();
    }
    return read;
}

std::vector<DriveEntry> read_drive_entries(const json& images) {
    if (images.is_null()) return {};
    if (!images.is_array()) {
        throw std::runtime_error("The Drive scan's images are not a list: " + json_as_text(images));
    }
    std::vector<DriveEntry> entries;
    entries.reserve(images.size());
    for (const json& entry : images) entries.push_back(read_drive_entry(entry));
    return entries;
}

DriveScan read_drive_scan(const json& result) {
    if (!result.is_object())
        throw std::runtime_error("The Drive scan answer is not a JSON object.");
    DriveScan scan;
    scan.folder_name = text_or_empty(result, "folder_name");
    if (const json* images = field_of(result, "images")) scan.images = read_drive_entries(*images);
    scan.service_account_email = text_or_empty(result, "service_account_email");
    return scan;
}

}  // namespace kestrova::uploader
