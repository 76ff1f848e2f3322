/*
 * Books moved bytes on one shared timeline: each call pushes due_ on by the time its bytes cost,
 * then sleeps outside the lock so other threads can book theirs.
 */
#include "uploader/transfer/rate_limit.h"

#include <algorithm>

namespace kestrova::uploader {

namespace {

constexpr std::chrono::milliseconds SAVED_BUDGET{250};

}  // namespace

SharedRateLimit::SharedRateLimit(double bytes_per_second, Sleeper sleeper, Clock clock)
    : rate_(bytes_per_second), sleeper_(std::move(sleeper)), clock_(std::move(clock)) {}

void SharedRateLimit::take(long long bytes) {
    const double rate = rate_.load();
    if (rate <= 0 || bytes <= 0) return;
    double wait = 0;
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_();
        const auto cost = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytes) / rate));
        // At 1,000,000 bytes per second, 500,000 bytes after an idle spell cost 0.5 s less the
        // 0.25 s saved: a 0.25 s wait.
        due_ = std::max(due_, now - SAVED_BUDGET) + cost;
        wait = std::chrono::duration<double>(due_ - now).count();
    }
    if (wait > 0) sleeper_(wait);
}

}  // namespace kestrova::uploader
