#pragma once

#include <filesystem>
#include <vector>

#include "files/image_files.h"

namespace kestrova::app {

// The image files under a folder, all subfolders included, as the window counts them on the UI
// thread: a folder that cannot be listed holds no image files.
inline std::vector<std::filesystem::path> list_images(const std::filesystem::path& folder) {
    try {
        return collect_image_files(folder);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace kestrova::app
