#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace kestrova::uploader {

// What a run's preparation threads have done, as one consistent picture.
struct PreparationState {
    long long prepared = 0;          // preparations finished, failed ones included
    std::size_t waiting_photos = 0;  // prepared photos no sender has taken yet
    long long waiting_bytes = 0;     // their bytes
    std::size_t most_waiting_photos = 0;
    long long most_waiting_bytes = 0;  // the most bytes that ever waited at once
    int preparers_held = 0;            // preparation threads waiting for room in the queue
};

// Follows a run's preparation from any thread: the window may show it, and a caller can wait
// for a point in it (wait_until) instead of guessing how long preparation takes.
class PreparationMeter {
  public:
    PreparationState state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

    // Blocks until reached(state) holds or timeout passes; returns whether it held.
    template <typename Rep, typename Period>
    bool wait_until(const std::function<bool(const PreparationState&)>& reached,
                    std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return reached(state_); });
    }

    // The pipeline's own calls.
    void change(const std::function<void(PreparationState&)>& how) {
        {
            std::lock_guard lock(mutex_);
            how(state_);
            if (state_.waiting_photos > state_.most_waiting_photos) {
                state_.most_waiting_photos = state_.waiting_photos;
            }
            if (state_.waiting_bytes > state_.most_waiting_bytes) {
                state_.most_waiting_bytes = state_.waiting_bytes;
            }
        }
        changed_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    PreparationState state_;
};

}  // namespace kestrova::uploader
