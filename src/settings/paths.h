#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kestrova::paths {

// True in a packaged build, false in a development run from the source tree.
bool is_frozen();

// The directory that holds the executable (packaged) or the source units (development run),
// with symbolic links resolved.
std::filesystem::path get_app_dir();

// base/Kestrova/ZadevuvavadaDuzadi, created with every missing parent on each call. Throws
// std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path get_data_dir(Platform platform = current_platform());
std::filesystem::path get_data_dir(Platform platform,
                                   const std::map<std::string, std::string>& environment,
                                   const std::filesystem::path& home);

// upload_prefs.json in the data directory (which this creates).
std::filesystem::path get_prefs_file();

// The first candidate that is an existing regular file, e.g. get_asset_path({"assets",
// "app-icon-64.png"}).
std::optional<std::filesystem::path> get_asset_path(std::initializer_list<std::string> parts);

// The packaged build's resource directory, placed relative to the executable when it was built
// (share/kestrova beside bin/ on Linux, Contents/Resources in a macOS bundle), when it exists.
std::optional<std::filesystem::path> get_resource_dir();

// Where assets are looked for, in order: the resource directory (packaged build, when present),
// then the application directory.
std::vector<std::filesystem::path> asset_search_dirs(
    bool frozen, const std::filesystem::path& app_dir,
    const std::optional<std::filesystem::path>& resource_dir);

// The lookup itself over explicit directories.
std::optional<std::filesystem::path> find_asset(
    const std::vector<std::filesystem::path>& search_dirs,
    std::initializer_list<std::string> parts);

}  // namespace kestrova::paths
