#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths and text meet only here. Text in this program is UTF-8 on every platform; a path's
// narrow string() is in the system's code page on Windows (and throws there for names outside
// it), so it is never used.
namespace kestrova {

// The path as UTF-8 text, in the platform's own form (backslashes on Windows).
std::string utf8_of(const std::filesystem::path& path);

// The path as UTF-8 text with "/" between components: relative names that travel or are compared.
std::string generic_utf8_of(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace kestrova
