/*
 * Collects events from several threads under one mutex; take() swaps the whole list out, so each
 * event is handed over once.
 */
#include "uploader/run/step_queue.h"

#include <utility>

namespace kestrova::uploader {

void StepQueue::post(ProgressEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<ProgressEvent> StepQueue::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

}  // namespace kestrova::uploader
