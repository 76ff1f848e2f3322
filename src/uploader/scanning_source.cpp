/*
 * Finds changed image files by comparing full listings. Each look() builds a new map of path, size
 * and time, compares it with known_ from the look before, and then puts it in its place. As known_
 * starts empty, the first look reports every file it could read as changed.
 */
#include <map>
#include <system_error>

#include "image_files.h"
#include "uploader/tree_changes.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

class ScanningSource final : public TreeChangeSource {
  public:
    explicit ScanningSource(fs::path folder) : folder_(std::move(folder)) {}

    TreeChanges look() override {
        TreeChanges changes;
        std::map<fs::path, FileState> current;
        for (const fs::path& path : collect_image_files(folder_)) {
            std::error_code ec;
            FileState state{path, fs::file_size(path, ec), {}};
            // A skipped file is missing from current, so if it was known it is reported as
            // removed, and as changed once it can be read again.
            if (ec) continue;  // went away between the listing and now
            state.modified = fs::last_write_time(path, ec);
            if (ec) continue;
            const auto before = known_.find(path);
            if (before == known_.end() || before->second.size != state.size ||
                before->second.modified != state.modified) {
                changes.changed.push_back(state);
            }
            // The state is moved only here, after push_back has copied it.
            current.emplace(path, std::move(state));
        }
        // This must run before known_ is replaced, as it needs the old listing.
        for (const auto& [path, state] : known_) {
            if (!current.contains(path)) changes.removed.push_back(path);
        }
        known_ = std::move(current);
        return changes;
    }

  private:
    fs::path folder_;
    std::map<fs::path, FileState> known_;
};

}  // namespace

std::unique_ptr<TreeChangeSource> make_scanning_source(const fs::path& folder) {
    return std::make_unique<ScanningSource>(folder);
}

}  // namespace kestrova::uploader
