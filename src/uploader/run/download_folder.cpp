#include "uploader/run/download_folder.h"

#include <string>
#include <system_error>

#include "platform/system.h"
#include "text/utf8_path.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

void remove_stale_download_folders(const fs::path& base, std::chrono::hours max_age) noexcept {
    try {
        std::error_code error;
        const auto now = fs::file_time_type::clock::now();
        for (const auto& entry : fs::directory_iterator(base, error)) {
            if (!utf8_of(entry.path().filename()).starts_with(DOWNLOAD_FOLDER_PREFIX)) continue;
            if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
            const auto changed = fs::last_write_time(entry.path(), error);
            if (error || now - changed < max_age) continue;
            // Another user's folder in a shared temporary location is not ours to remove.
            if (!platform::owned_by_this_user(entry.path())) continue;
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    } catch (...) {
        // A folder that cannot be listed or a name that cannot be read is left as it is.
    }
}

}  // namespace kestrova::uploader
