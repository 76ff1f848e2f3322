#include "uploader/transfer/run_pause.h"

#include <chrono>

namespace kestrova::uploader {

namespace {

// Cancel is a flag that nobody signals, so a paused worker looks at it this often.
constexpr auto CANCEL_LOOK = std::chrono::milliseconds(100);

}  // namespace

void RunPause::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void RunPause::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

bool RunPause::paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void RunPause::wait_while_paused(const CancelCheck& cancel_check) const {
    std::unique_lock lock(mutex_);
    while (paused_ && !(cancel_check && cancel_check())) changed_.wait_for(lock, CANCEL_LOOK);
}

}  // namespace kestrova::uploader
