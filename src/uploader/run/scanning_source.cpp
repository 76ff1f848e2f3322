#include <cstdint>
#include <system_error>
#include <unordered_map>

#include "files/image_files.h"
#include "uploader/run/tree_changes.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

// Lists the tree on every look but examines (stats) only the files the watch still cares about,
// so a look over thousands of delivered photos costs one listing of the folders.
class ScanningSource final : public TreeChangeSource {
  public:
    explicit ScanningSource(fs::path folder) : folder_(std::move(folder)) {}

    TreeChanges look() override {
        TreeChanges changes;
        ++look_;
        for_each_image_file(folder_, [&](const fs::path& path) {
            const auto [it, added] = known_.try_emplace(path.native());
            Known& file = it->second;
            file.seen_in = look_;
            if (file.done || (file.seldom && look_ % SELDOM_LOOKS != 0)) return;
            std::error_code size_ec, time_ec;
            const auto size = fs::file_size(path, size_ec);
            const auto modified = fs::last_write_time(path, time_ec);
            if (size_ec || time_ec) {
                // Went away between the listing and now: the next look tells.
                if (added) known_.erase(it);
                return;
            }
            if (added || file.size != size || file.modified != modified) {
                file.size = size;
                file.modified = modified;
                changes.changed.push_back({path, size, modified});
            }
        });
        for (auto it = known_.begin(); it != known_.end();) {
            if (it->second.seen_in == look_) {
                ++it;
                continue;
            }
            changes.removed.emplace_back(it->first);
            it = known_.erase(it);
        }
        return changes;
    }

    void stop_examining(const fs::path& path) override {
        const auto it = known_.find(path.native());
        if (it != known_.end()) it->second.done = true;
    }

    void examine_seldom(const fs::path& path) override {
        const auto it = known_.find(path.native());
        if (it != known_.end()) it->second.seldom = true;
    }

  private:
    struct Known {
        std::uintmax_t size = 0;
        fs::file_time_type modified;
        std::uint64_t seen_in = 0;  // the last look that listed it
        bool done = false;          // no longer examined, only listed
        bool seldom = false;        // examined every SELDOM_LOOKS looks only
    };

    fs::path folder_;
    std::uint64_t look_ = 0;
    std::unordered_map<fs::path::string_type, Known> known_;
};

}  // namespace

std::unique_ptr<TreeChangeSource> make_scanning_source(const fs::path& folder) {
    return std::make_unique<ScanningSource>(folder);
}

}  // namespace kestrova::uploader
