#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace stand_in {

std::string sha256_hex(std::string_view bytes);
std::string sha256_hex_of_file(const std::filesystem::path& path);

// The media type of an image file name's extension; "" when it is not an image we serve.
std::string image_media_type(const std::filesystem::path& name);

std::string read_file(const std::filesystem::path& path);
// Writes through a temporary file in `scratch_dir` and renames, so readers never see half a file.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           const std::filesystem::path& scratch_dir);

std::string lower(std::string text);
std::string trim(std::string_view text);
bool is_valid_utf8(std::string_view text);
std::string to_valid_utf8(std::string_view text);  // bad bytes become U+FFFD

}  // namespace stand_in
