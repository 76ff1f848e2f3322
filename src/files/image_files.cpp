#include "files/image_files.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>

#include "platform/folder_listing.h"
#include "text/ascii_text.h"
#include "text/utf8_path.h"

namespace kestrova {

const std::set<std::string> IMAGE_EXTENSIONS = {".bmp", ".gif",  ".jpg",  ".jpeg", ".png",
                                                ".tif", ".tiff", ".heic", ".webp"};

namespace {

// Links to folders are not followed, so a link cycle cannot make the walk endless. A folder that
// cannot be listed contributes nothing but its own name and the system's reason, for whoever
// needs to know that its photos were left out; a folder that does not exist is not one of them.
void walk(const std::filesystem::path& folder,
          const std::function<void(const std::filesystem::path&)>& visit,
          std::vector<UnlistedFolder>* unlisted) {
    const auto give_up = [&](const std::error_code& ec) {
        if (unlisted != nullptr && ec != std::errc::no_such_file_or_directory) {
            unlisted->push_back({folder, ec.message()});
        }
    };
    std::error_code ec;
    for (const platform::FolderEntry& entry : platform::folder_entries(folder, ec)) {
        using Kind = platform::FolderEntry::Kind;
        std::error_code kind_ec;
        if (entry.kind == Kind::folder) {
            walk(entry.path, visit, unlisted);
        } else if ((entry.kind == Kind::file ||
                    (entry.kind == Kind::link &&
                     std::filesystem::is_regular_file(entry.path, kind_ec))) &&
                   has_image_extension(entry.path.filename())) {
            visit(entry.path);
        }
    }
    if (ec) give_up(ec);
}

std::vector<std::string> sort_key(const std::filesystem::path& relative, Platform platform) {
    std::vector<std::string> parts;
    for (const auto& part : relative) {
        std::string text = utf8_of(part);
        parts.push_back(platform == Platform::windows ? ascii_lower(std::move(text)) : text);
    }
    return parts;
}

}  // namespace

bool has_image_extension(const std::filesystem::path& file_name) {
    const std::string name = utf8_of(file_name.filename());
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
    return IMAGE_EXTENSIONS.count(ascii_lower(name.substr(dot))) > 0;
}

void for_each_image_file(const std::filesystem::path& folder,
                         const std::function<void(const std::filesystem::path&)>& visit) {
    walk(folder, visit, nullptr);
}

ImageListing list_image_files(const std::filesystem::path& folder, Platform platform) {
    ImageListing listing;
    std::vector<std::filesystem::path> found;
    walk(
        folder, [&found](const std::filesystem::path& path) { found.push_back(path); },
        &listing.unlisted);
    std::vector<std::pair<std::vector<std::string>, std::filesystem::path>> keyed;
    keyed.reserve(found.size());
    for (auto& path : found) {
        keyed.emplace_back(sort_key(path.lexically_relative(folder), platform), std::move(path));
    }
    // Component lists compare element by element and a leading part sorts first; UTF-8 byte
    // order is code point order. Ties (case-only differences on Windows) fall back to the path.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.native() < b.second.native();
    });
    listing.files.reserve(keyed.size());
    for (auto& entry : keyed) listing.files.push_back(std::move(entry.second));
    return listing;
}

std::vector<std::filesystem::path> collect_image_files(const std::filesystem::path& folder,
                                                       Platform platform) {
    return list_image_files(folder, platform).files;
}

}  // namespace kestrova
