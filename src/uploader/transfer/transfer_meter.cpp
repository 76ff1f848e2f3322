#include "uploader/transfer/transfer_meter.h"

#include <algorithm>

namespace kestrova::uploader {

TransferShare::~TransferShare() {
    if (meter_ != nullptr && credited_ < weight_) {
        meter_->done_.fetch_add(weight_ - credited_, std::memory_order_relaxed);
    }
}

void TransferShare::report(long long moved_since, long long now, long long total) {
    if (meter_ == nullptr) return;
    if (moved_since > 0) meter_->moved_.fetch_add(moved_since, std::memory_order_relaxed);
    // Pausing here, inside the transfer's own progress call, is what holds the transfer back.
    if (meter_->limit_ != nullptr) meter_->limit_->take(moved_since);
    // Without a total the bytes themselves are the best measure.
    const long long reached =
        total > 0 ? static_cast<long long>(static_cast<double>(weight_) *
                                           static_cast<double>(std::min(now, total)) /
                                           static_cast<double>(total))
                  : now;
    const long long credit = std::min(reached, weight_);
    if (credit > credited_) {
        meter_->done_.fetch_add(credit - credited_, std::memory_order_relaxed);
        credited_ = credit;
    }
}

}  // namespace kestrova::uploader
