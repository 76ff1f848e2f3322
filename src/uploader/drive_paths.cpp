#include "uploader/drive_paths.h"

#include <array>

#include "platform/unicode_forms.h"
#include "text/ascii_text.h"

namespace kestrova::uploader {

namespace {

constexpr std::string_view FORBIDDEN_CHARACTERS = "<>:\"\\|?*";

// Device names Windows keeps in every folder, with or without an extension.
constexpr std::array<std::string_view, 22> DEVICE_NAMES = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

std::optional<std::string> component_problem(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return "it contains a control character";
        if (FORBIDDEN_CHARACTERS.find(c) != std::string_view::npos) {
            return std::string("it contains \"") + c + "\"";
        }
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        if (name != "." && name != "..") return "it ends with a dot or a space";
    }
    const std::string device = ascii_lower(std::string(name.substr(0, name.find('.'))));
    for (const std::string_view reserved : DEVICE_NAMES) {
        if (device == reserved) return "Windows keeps that name for a device";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> windows_name_problem(std::string_view relative_name) {
    std::size_t start = 0;
    while (start <= relative_name.size()) {
        const std::size_t end = std::min(relative_name.find('/', start), relative_name.size());
        const std::string_view component = relative_name.substr(start, end - start);
        if (const auto why = component_problem(component)) {
            return "Windows does not allow the name \"" + std::string(component) + "\" (" + *why +
                   "). Rename it in Google Drive and import again.";
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string local_path_key(std::string_view relative_name) {
    return case_folded_nfc(relative_name);
}

std::string same_local_file_error(std::string_view first) {
    return "Another Google Drive file would be saved as the same file on this computer (" +
           std::string(first) +
           "): names that differ only in letter case or in how accents are encoded are one file "
           "on Windows and macOS. Rename one of them in Google Drive and import again.";
}

}  // namespace kestrova::uploader
