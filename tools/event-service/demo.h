#pragma once

#include <filesystem>
#include <string>

#include "store.h"

namespace stand_in {

struct DemoData {
    std::string event_code;
    std::string email;
    std::string drive_folder_url;
};

// An event with one photographer, a few photos already delivered and a small Drive folder
// (real JPEGs made with the `vips` command), so the program can be tried by hand.
DemoData seed_demo(Store& store, const std::filesystem::path& data_dir);

}  // namespace stand_in
