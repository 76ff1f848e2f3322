#include "uploader/download_folder.h"

#include <string>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

// Another user's folder in a shared temporary location is not ours to remove, whatever its name.
bool owned_by_this_user(const fs::path& path) {
#ifdef _WIN32
    (void)path;
    return true;  // the temporary location is per user
#else
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid();
#endif
}

}  // namespace

void remove_stale_download_folders(const fs::path& base, std::chrono::hours max_age) noexcept {
    try {
        std::error_code error;
        const auto now = fs::file_time_type::clock::now();
        for (const auto& entry : fs::directory_iterator(base, error)) {
            if (!entry.path().filename().string().starts_with(DOWNLOAD_FOLDER_PREFIX)) continue;
            if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
            const auto changed = fs::last_write_time(entry.path(), error);
            if (error || now - changed < max_age) continue;
            if (!owned_by_this_user(entry.path())) continue;
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    } catch (...) {
        // A folder that cannot be listed or a name that cannot be read is left as it is.
    }
}

}  // namespace kestrova::uploader
