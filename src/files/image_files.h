#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kestrova {

// Accepted extensions, lower case with the leading dot.
extern const std::set<std::string> IMAGE_EXTENSIONS;

// True when the file name's extension (from its last dot, which must be neither its first nor its
// last character) is one of IMAGE_EXTENSIONS, compared without regard to case.
bool has_image_extension(const std::filesystem::path& file_name);

// Calls visit with every image file under folder at any depth (hidden ones included), in the
// order the folders list them, without keeping the list. A folder that cannot be listed holds no
// image files.
void for_each_image_file(const std::filesystem::path& folder,
                         const std::function<void(const std::filesystem::path&)>& visit);

// A folder under the listed one (or that one itself) that could not be listed.
struct UnlistedFolder {
    std::filesystem::path path;
    std::string reason;  // the system's, e.g. "Permission denied"
};

struct ImageListing {
    std::vector<std::filesystem::path> files;
    std::vector<UnlistedFolder> unlisted;  // in the order the walk met them
};

// collect_image_files, with the folders that could not be listed (a folder that does not exist
// is not among them: it holds no image files).
ImageListing list_image_files(const std::filesystem::path& folder,
                              Platform platform = current_platform());

// Every image file under folder at any depth (hidden ones included), sorted component by
// component (lower-cased on Windows). A folder that cannot be listed holds no image files.
std::vector<std::filesystem::path> collect_image_files(const std::filesystem::path& folder,
                                                       Platform platform = current_platform());

}  // namespace kestrova
