#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace kestrova::uploader {

// What the watch knows of one image file: enough to tell that it is still being written.
struct FileState {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
};

struct TreeChanges {
    std::vector<FileState> changed;              // appeared, or size or time differ
    std::vector<std::filesystem::path> removed;  // gone since the last look
};

// Tells which image files under a folder tree appeared, changed or went away. The first look
// reports every file as changed. Folders created later are part of the tree like the others.
class TreeChangeSource {
  public:
    virtual ~TreeChangeSource() = default;
    virtual TreeChanges look() = 0;
    // The watch is done with this file whatever happens to it: later looks report only its
    // removal, so a tree of thousands of delivered photos is not examined again every look.
    virtual void stop_examining(const std::filesystem::path& path) { (void)path; }
    // The watch has delivered this file: later looks examine it only now and then (every
    // SELDOM_LOOKS looks), enough to say that it changed afterwards without the cost of
    // examining thousands of delivered photos every look.
    virtual void examine_seldom(const std::filesystem::path& path) { (void)path; }
};

inline constexpr int SELDOM_LOOKS = 30;

// Looks by listing the whole tree on every call: no platform notification needed, and nothing
// held open between looks. A folder that cannot be listed is passed over, as in the folder upload.
std::unique_ptr<TreeChangeSource> make_scanning_source(const std::filesystem::path& folder);

}  // namespace kestrova::uploader
