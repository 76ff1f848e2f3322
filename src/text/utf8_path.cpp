/*
 * Converts between paths and UTF-8 strings by way of std::u8string, whose encoding in
 * std::filesystem is UTF-8 on every platform, so the bytes are carried over one for one.
 */
#include "text/utf8_path.h"

namespace kestrova {

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string generic_utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace kestrova
