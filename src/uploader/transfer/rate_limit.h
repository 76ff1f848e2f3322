#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "uploader/transfer/transfer_policy.h"

namespace kestrova::uploader {

// One budget of bytes per second for every transfer of a run, so that a limit holds for the link
// whatever the number of workers: each worker accounts the bytes it just moved and is paused
// until they are due. An idle moment saves up at most a quarter second of budget, so the link
// never sees a burst above the limit for longer than that.
class SharedRateLimit {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    SharedRateLimit(
        double bytes_per_second, Sleeper sleeper = sleep_seconds,
        Clock clock = [] { return std::chrono::steady_clock::now(); });

    // The bytes a transfer just moved; returns after pausing the calling thread until they are
    // due.
    void take(long long bytes);

    double bytes_per_second() const { return rate_.load(); }
    // A new budget for the transfers from their next bytes on (0: none), as the photographer
    // changes the limit while the run goes on.
    void set_rate(double bytes_per_second) { rate_.store(bytes_per_second); }

  private:
    std::atomic<double> rate_;
    Sleeper sleeper_;
    Clock clock_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point due_{};  // when the bytes taken so far are all due
};

}  // namespace kestrova::uploader
