#pragma once

#include <chrono>
#include <filesystem>

namespace kestrova::uploader {

// The start of every Drive import's temporary download folder's name.
inline constexpr const char* DOWNLOAD_FOLDER_PREFIX = "ksva-drive-";

// Removes the download folders that an import killed mid-run left in base: folders (never links)
// whose name has our prefix, owned by this user, and unchanged for longer than max_age, so a
// running import's folder is never touched. Failures are ignored: this is tidying only.
void remove_stale_download_folders(
    const std::filesystem::path& base = std::filesystem::temp_directory_path(),
    std::chrono::hours max_age = std::chrono::hours(24)) noexcept;

}  // namespace kestrova::uploader
