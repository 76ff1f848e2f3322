#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kestrova::uploader {

// Registered media type of each accepted image extension (lower case, leading dot).
extern const std::map<std::string, std::string> MEDIA_TYPES;

// The media type of the file name's extension, letter case not counting;
// "application/octet-stream" when the table has none.
std::string guess_media_type(const std::filesystem::path& file_name);

}  // namespace kestrova::uploader
