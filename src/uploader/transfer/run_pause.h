#pragma once

#include <condition_variable>
#include <mutex>

#include "run/progress.h"

namespace kestrova::uploader {

// The photographer's Pause: while it is on no new attempt starts; transfers under way finish.
// The window switches it from the UI thread; the run's workers wait on it; Cancel still ends a
// paused run.
class RunPause {
  public:
    void pause();
    void resume();
    bool paused() const;

    // Before an attempt: returns once the run is not paused, or is cancelled.
    void wait_while_paused(const CancelCheck& cancel_check) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool paused_ = false;
};

}  // namespace kestrova::uploader
