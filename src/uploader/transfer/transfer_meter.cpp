#include "uploader/transfer/transfer_meter.h"

#include <algorithm>

namespace kestrova::uploader {

long long TransferMeter::to_send() const {
    const long long expected = expected_.load(std::memory_order_relaxed);
    const long long from = prepared_from_.load(std::memory_order_relaxed);
    const long long to = prepared_to_.load(std::memory_order_relaxed);
    if (from <= 0) return expected;
    const double ratio = static_cast<double>(to) / static_cast<double>(from);
    const long long unprepared = std::max(0LL, expected - from);
    return to + static_cast<long long>(static_cast<double>(unprepared) * ratio);
}

TransferShare::~TransferShare() {
    if (meter_ != nullptr && credited_ < weight_) {
        meter_->done_.fetch_add(weight_ - credited_, std::memory_order_relaxed);
    }
}

void TransferShare::prepared(long long bytes) {
    if (meter_ == nullptr || bytes < 0) return;
    if (!prepared_) meter_->prepared_from_.fetch_add(weight_, std::memory_order_relaxed);
    meter_->prepared_to_.fetch_add(bytes - (prepared_ ? weight_ : 0), std::memory_order_relaxed);
    prepared_ = true;
    weight_ = bytes;
    if (credited_ > weight_) {
        // A retry's smaller file: what the earlier attempt was credited beyond it is taken back.
        meter_->done_.fetch_sub(credited_ - weight_, std::memory_order_relaxed);
        credited_ = weight_;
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
