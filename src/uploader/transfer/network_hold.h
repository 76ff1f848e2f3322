#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "run/progress.h"
#include "uploader/transfer/failure.h"
#include "uploader/transfer/transfer_policy.h"

namespace kestrova::uploader {

// Venue Wi-Fi drops for tens of seconds and puts a login page in front of the internet when a
// session expires. Spending a photo's retries on that only turns a short outage into a pile of
// failures; so a run holds instead: no new attempt starts, the photos stay queued with their
// attempts unspent, and one worker asks the service at growing intervals (a tenth of the time
// held, 1 s up to 30 s) until it answers. Then every held worker sends its photo again, unless the
// service lists it already (the transfer may have arrived before the link went). A hold that lasts
// longer than its bound gives up: the waiting photos fail with the errors they had, and no later
// failure of the run holds.
//
// Shared by the workers of one run; every member is safe from any thread.
class NetworkHold {
  public:
    // What a probe found: the service's names when it answered, or why it did not.
    struct Probe {
        std::optional<std::set<std::string>> names;  // photo_name_key values
        FailureKind failure = FailureKind::no_network;
    };

    struct Options {
        double max_wait_seconds = 1800;  // one hold's bound; 0: never hold
        std::function<Probe()> probe;    // one cheap request to the service
        Sleeper sleeper = sleep_seconds;
        std::function<std::chrono::steady_clock::time_point()> clock = [] {
            return std::chrono::steady_clock::now();
        };
        CancelCheck cancel_check{};
    };

    enum class Outcome {
        not_held,  // the service answers: the failure was not the network's; judge it as usual
        resume,    // the network is back: send the photo again, no attempt spent
        gave_up,   // the bound ran out or the run was cancelled: the failure stands
    };

    explicit NetworkHold(Options options);

    // Whether a failure of this kind may be the network's.
    // A certificate refused once the run has reached the service with a trusted one is a
    // venue's login page answering https with its own certificate.
    static bool may_hold(FailureKind kind) {
        return kind == FailureKind::no_network || kind == FailureKind::login_page ||
               kind == FailureKind::untrusted;
    }

    // A worker whose attempt failed with such a kind: confirms with a probe, then waits until the
    // service answers, the bound runs out or the run is cancelled.
    Outcome wait_out(FailureKind kind);

    // Before each attempt: waits while a hold is on (one worker probes, the others wait here).
    void wait_while_holding();

    // Whether the service listed this photo_name_key when the last hold ended.
    bool listed(const std::string& name_key) const;

    // What the run's calling thread shows: whether a hold is on, why, and since when.
    struct State {
        bool holding = false;
        FailureKind why = FailureKind::no_network;
        double seconds = 0;    // how long the hold is on, or how long the last one lasted
        int holds_ended = 0;   // holds that ended with the network back
        bool gave_up = false;  // a hold ran out: the network did not come back
    };
    State state() const;

  private:
    bool cancelled() const { return options_.cancel_check && options_.cancel_check(); }
    double since(std::chrono::steady_clock::time_point start) const;
    Outcome probe_until_back(std::unique_lock<std::mutex>& lock);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    FailureKind why_ = FailureKind::no_network;
    std::chrono::steady_clock::time_point started_{};
    double last_seconds_ = 0;
    int holds_ended_ = 0;
    bool gave_up_ = false;
    std::set<std::string> listed_;
};

// Pause before the next probe of a hold that has lasted held_seconds: a tenth of that, at least
// 1 s and at most 30 s. The pauses grow with the outage, yet the network's return is noticed
// within a tenth of the outage's length (4.5 s after a 45 s drop), where doubling pauses would
// let a photographer wait up to the outage's length again.
double hold_probe_pause(double held_seconds);

// The status line of a hold: "Waiting for the network — N photos still to send. Delivery goes
// on by itself." or the login page's own words.
std::string hold_message(FailureKind why, long long still_to_send);

}  // namespace kestrova::uploader
