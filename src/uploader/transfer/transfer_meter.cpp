#include "uploader/transfer/transfer_meter.h"

#include <algorithm>

namespace kestrova::uploader {

void TransferMeter::expect_photo(long long bytes) {
    expect(bytes);
    const long long cap = cap_.load(std::memory_order_relaxed);
    if (cap > 0 && bytes > cap) {
        over_count_.fetch_add(1, std::memory_order_relaxed);
        over_bytes_.fetch_add(bytes, std::memory_order_relaxed);
    }
}

long long TransferMeter::to_send() const {
    const auto read = [](const std::atomic<long long>& value) {
        return value.load(std::memory_order_relaxed);
    };
    // Photos over the cap come out near the same size whatever their own: the reduced ones'
    // average stands for the rest. Before any is reduced, the size ladder's steps land a photo
    // below the cap, about four fifths of it for a camera's photo.
    const long long over_left = std::max(0LL, read(over_count_) - read(over_prepared_));
    const double reduced = read(over_prepared_) > 0 ? static_cast<double>(read(over_to_)) /
                                                          static_cast<double>(read(over_prepared_))
                                                    : 0.8 * static_cast<double>(read(cap_));
    // Any other photo is sent as it is, unless turning it upright changes it: their own ratio.
    const long long from = read(prepared_from_);
    const double ratio =
        from > 0 ? static_cast<double>(read(prepared_to_)) / static_cast<double>(from) : 1.0;
    const long long others_left =
        std::max(0LL, read(expected_) - read(over_bytes_) - read(prepared_from_));
    return read(over_to_) + read(prepared_to_) +
           static_cast<long long>(static_cast<double>(over_left) * reduced +
                                  static_cast<double>(others_left) * ratio);
}

TransferShare::~TransferShare() {
    if (meter_ != nullptr && credited_ < weight_) {
        meter_->done_.fetch_add(weight_ - credited_, std::memory_order_relaxed);
    }
}

void TransferShare::prepared(long long bytes) {
    if (meter_ == nullptr || bytes < 0) return;
    if (!prepared_) {
        const long long cap = meter_->cap_.load(std::memory_order_relaxed);
        over_cap_ = cap > 0 && weight_ > cap;
        if (over_cap_) {
            meter_->over_prepared_.fetch_add(1, std::memory_order_relaxed);
        } else {
            meter_->prepared_from_.fetch_add(weight_, std::memory_order_relaxed);
        }
    }
    std::atomic<long long>& to = over_cap_ ? meter_->over_to_ : meter_->prepared_to_;
    to.fetch_add(bytes - (prepared_ ? weight_ : 0), std::memory_order_relaxed);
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
