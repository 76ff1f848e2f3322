#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/ui_thread.h"

namespace kestrova::app {

// Counts a folder's image files, all subfolders included, on a thread of its own: listing a
// 50,000-photo card takes seconds, in which the window must go on answering. Only the newest
// count is told: choosing another folder, or forget(), drops what an older one finds. A folder
// that cannot be listed holds no image files.
class FolderCount {
  public:
    explicit FolderCount(std::shared_ptr<UiChannel> channel) : channel_(std::move(channel)) {}

    // done(count) runs on the UI thread once the count is known, unless a newer count started or
    // forget() was called in between.
    void start(const std::filesystem::path& folder, std::function<void(std::size_t)> done);
    void forget() {
        ++newest_;
        counting_ = false;
    }
    // True from a start until its done runs (or it is dropped).
    bool counting() const { return counting_; }

  private:
    std::shared_ptr<UiChannel> channel_;
    long long newest_ = 0;  // UI thread only
    bool counting_ = false;
};

}  // namespace kestrova::app
