#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrova::uploader {

// A JSON value as text: a string as it is, anything else as its JSON form.
std::string json_as_text(const nlohmann::json& value);

// True for a value that counts as present: not null, not empty text, 0, false, [] or {}.
bool json_is_present(const nlohmann::json& value);

// A text field of the assignment record; empty text when the record lacks it or it is empty.
std::string record_text(const nlohmann::json& record, const char* key);

// The record's uploaded_filenames as texts; none when missing, null or not a list.
std::set<std::string> record_uploaded_names(const nlohmann::json& record);

// The record's photo_quality; "original" (no cap) when it is missing or null.
std::string record_photo_quality(const nlohmann::json& record);

}  // namespace kestrova::uploader
