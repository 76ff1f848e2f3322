/*
 * Parks a run's workers while the service cannot be reached. The first worker whose probe in
 * wait_out goes unanswered sets holding_ and becomes the prober in probe_until_back; the others
 * sleep on changed_ until holding_ drops. The shared state is guarded by mutex_, which is released
 * around probes and sleeps so that other workers and state() are not blocked meanwhile.
 */
#include "uploader/transfer/network_hold.h"

#include <algorithm>

namespace kestrova::uploader {

namespace {

constexpr double FIRST_PROBE_PAUSE = 1;
constexpr double MAX_PROBE_PAUSE = 30;
constexpr double PROBE_PAUSE_SHARE = 0.1;
// A pause is slept in slices this long at most, so that Cancel ends a hold at once.
constexpr double CANCEL_SLICE = 0.25;
constexpr auto WAITER_LOOK = std::chrono::milliseconds(100);

// What a hold tells the photographer it waits for.
FailureKind hold_reason(FailureKind failure) {
    // A refused certificate counts as a login page here, so hold_message gives the sign-in advice
    // for it too.
    return failure == FailureKind::untrusted ? FailureKind::login_page : failure;
}

}  // namespace

double hold_probe_pause(double held_seconds) {
    // Held 120 s, the pause is 12 s; up to 10 s held it stays at 1 s, and from 300 s on at 30 s.
    return std::clamp(held_seconds * PROBE_PAUSE_SHARE, FIRST_PROBE_PAUSE, MAX_PROBE_PAUSE);
}

std::string hold_message(FailureKind why, long long still_to_send) {
    if (why == FailureKind::login_page) {
        return "The Wi-Fi shows a login page. Open a browser and sign in; delivery goes on by "
               "itself.";
    }
    return "Waiting for the network — " + std::to_string(still_to_send) +
           (still_to_send == 1 ? " photo" : " photos") +
           " still to send. Delivery goes on by itself.";
}

NetworkHold::NetworkHold(Options options) : options_(std::move(options)) {}

double NetworkHold::since(std::chrono::steady_clock::time_point start) const {
    return std::chrono::duration<double>(options_.clock() - start).count();
}

NetworkHold::Outcome NetworkHold::wait_out(FailureKind kind) {
    std::unique_lock lock(mutex_);
    if (gave_up_ || options_.max_wait_seconds <= 0 || !may_hold(kind) || !options_.probe) {
        return Outcome::not_held;
    }
    // The wait is timed because nothing here signals changed_ on a cancel.
    const auto wait_for_prober = [&] {
        while (holding_ && !cancelled()) changed_.wait_for(lock, WAITER_LOOK);
        return cancelled() || gave_up_ ? Outcome::gave_up : Outcome::resume;
    };
    if (holding_) return wait_for_prober();

    // A reset or a time-out may be the service's own trouble: the network holds only when the
    // service does not answer a probe either.
    lock.unlock();
    Probe first = options_.probe();
    lock.lock();
    if (first.names) {
        listed_.insert(first.names->begin(), first.names->end());
        return Outcome::not_held;
    }
    // The lock was released for the probe, so another worker may have started a hold or run one
    // out since; looking again keeps it to one prober at a time.
    if (holding_) return wait_for_prober();
    if (gave_up_) return Outcome::gave_up;
    holding_ = true;
    why_ = hold_reason(first.failure);
    started_ = options_.clock();
    return probe_until_back(lock);
}

NetworkHold::Outcome NetworkHold::probe_until_back(std::unique_lock<std::mutex>& lock) {
    // Call with the lock held: it changes the shared state before waking the waiters, which then
    // read gave_up_ to choose their own outcome.
    const auto end_hold = [&](Outcome outcome) {
        holding_ = false;
        last_seconds_ = since(started_);
        if (outcome == Outcome::resume) ++holds_ended_;
        changed_.notify_all();
        return outcome;
    };
    for (;;) {
        // The time left caps the pause: with a bound of 1800 s and 1790 s held, it is 10 s rather
        // than 30 s.
        double pause = std::min(hold_probe_pause(since(started_)),
                                options_.max_wait_seconds - since(started_));
        lock.unlock();
        while (pause > 0 && !cancelled()) {
            const double slice = std::min(pause, CANCEL_SLICE);
            options_.sleeper(slice);
            pause -= slice;
        }
        std::optional<Probe> probe;
        if (!cancelled()) probe = options_.probe();
        lock.lock();
        // No probe was made because the run was cancelled; gave_up_ stays false, as the bound did
        // not run out.
        if (!probe) return end_hold(Outcome::gave_up);
        if (probe->names) {
            listed_.insert(probe->names->begin(), probe->names->end());
            return end_hold(Outcome::resume);
        }
        why_ = hold_reason(probe->failure);
        // Checked only after the probe, so an answer that arrives at the bound still resumes the
        // run.
        if (since(started_) >= options_.max_wait_seconds) {
            gave_up_ = true;
            return end_hold(Outcome::gave_up);
        }
    }
}

void NetworkHold::wait_while_holding() {
    std::unique_lock lock(mutex_);
    while (holding_ && !cancelled()) changed_.wait_for(lock, WAITER_LOOK);
}

bool NetworkHold::listed(const std::string& name_key) const {
    std::lock_guard lock(mutex_);
    return listed_.contains(name_key);
}

NetworkHold::State NetworkHold::state() const {
    std::lock_guard lock(mutex_);
    return {.holding = holding_,
            .why = why_,
            .seconds = holding_ ? since(started_) : last_seconds_,
            .holds_ended = holds_ended_,
            .gave_up = gave_up_};
}

}  // namespace kestrova::uploader
