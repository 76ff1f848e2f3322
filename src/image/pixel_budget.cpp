/*
 * Limits how many bytes are held at once by making callers wait for a lease. acquire blocks until
 * the request fits, and the lease returns its bytes through give_back when it is destroyed or
 * overwritten, waking the waiters.
 */
#include "image/pixel_budget.h"

#include <utility>

namespace kestrova::image {

// The moved-from lease loses its budget pointer, so the bytes are given back once.
PixelBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

PixelBudget::Lease& PixelBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        if (budget_) budget_->give_back(bytes_);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

PixelBudget::Lease::~Lease() {
    if (budget_) budget_->give_back(bytes_);
}

PixelBudget::Lease PixelBudget::acquire(long long bytes) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // A request larger than the whole budget gets in when nobody else holds a lease, instead of
    // waiting forever. With a budget of 100 and 60 in use, a request for 50 waits until use drops
    // to 50 or less, and one for 150 until there are no holders.
    released_.wait(lock, [&] { return holders_ == 0 || used_ + bytes <= bytes_; });
    --waiting_;
    used_ += bytes;
    ++holders_;
    return Lease(this, bytes);
}

long long PixelBudget::in_use() const {
    std::lock_guard lock(mutex_);
    return used_;
}

int PixelBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void PixelBudget::give_back(long long bytes) {
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
        --holders_;
    }
    // Waiters ask for different sizes, so all must recheck: waking just one could pick a request
    // that still does not fit.
    released_.notify_all();
}

PixelBudget& pixel_budget() {
    static PixelBudget budget(PixelBudget::DEFAULT_BYTES);
    return budget;
}

}  // namespace kestrova::image
