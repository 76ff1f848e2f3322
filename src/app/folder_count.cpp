#include "app/folder_count.h"

#include "uploader/plan/upload_plan.h"

namespace kestrova::app {

void FolderCount::start(const std::filesystem::path& folder,
                        std::function<void(std::size_t)> done) {
    const long long count_id = ++newest_;
    counting_ = true;
    // The channel drops the answer once the window has closed, so `this` is alive when it runs.
    UiChannel::start_detached(
        channel_, [channel = channel_, self = this, count_id, folder, done = std::move(done)] {
            std::size_t count = 0;
            try {
                // The run's own listing, so that the count is the number of photos a run takes.
                count = uploader::plan_folder(folder).photos.size();
            } catch (const std::exception&) {
            }
            channel->post_to_ui([self, count_id, count, done] {
                if (count_id != self->newest_) return;
                self->counting_ = false;
                done(count);
            });
        });
}

}  // namespace kestrova::app
