#pragma once

#include <mutex>
#include <vector>

#include "run/progress.h"

namespace kestrova::uploader {

// A run's photo steps (preparing, sending, a retry) happen on pool threads, but a run reports only
// from its calling thread: the steps wait here until that thread takes them, in the order they
// were posted.
class StepQueue {
  public:
    void post(ProgressEvent event);
    std::vector<ProgressEvent> take();

  private:
    std::mutex mutex_;
    std::vector<ProgressEvent> events_;
};

}  // namespace kestrova::uploader
