/*
 * Keeps the pool's active thread count and the meter's transfer count in step with a state that
 * adapt_transfer_count renews on each look. The tuner holds references to the delivery and the
 * pool, so both must outlive it.
 */
#include "uploader/run/transfer_tuner.h"

namespace kestrova::uploader {

TransferTuner::TransferTuner(TransferRange range, const Delivery& delivery,
                             WorkerPool<TaskResult>& pool)
    : state_(start_transfer_count(range)), delivery_(delivery), pool_(pool) {
    pool_.set_active(state_.count);
    if (delivery_.meter != nullptr) delivery_.meter->set_transfers(state_.count);
}

void TransferTuner::look() {
    // Without a meter there are no moved bytes to judge by, and without room above the starting
    // count there is nothing to raise, so the count stays as the constructor set it.
    if (delivery_.meter == nullptr || state_.range.most <= state_.range.start) return;
    const bool paused = delivery_.pause != nullptr && delivery_.pause->paused();
    const bool held = delivery_.hold != nullptr && delivery_.hold->state().holding;
    const int before = state_.count;
    // The new state is kept even when the count is unchanged, because the next look builds on it.
    state_ = adapt_transfer_count(
        state_, {.at = delivery_.clock(),
                 .moved_bytes = delivery_.meter->moved(),
                 .running = pool_.running(),
                 .photos_waiting = pool_.has_queued(),
                 .stalled = paused || held,
                 .limit_bytes_per_second = delivery_.meter->limit_bytes_per_second()});
    if (state_.count != before) {
        pool_.set_active(state_.count);
        delivery_.meter->set_transfers(state_.count);
    }
}

}  // namespace kestrova::uploader
