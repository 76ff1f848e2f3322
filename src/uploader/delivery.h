#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "run/progress.h"
#include "settings/config.h"
#include "uploader/service_records.h"
#include "uploader/transfer_meter.h"
#include "uploader/transfer_policy.h"

namespace kestrova::uploader {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Everything a run needs from outside, given once at its start: who delivers (the assignment),
// the settings as they were when the run started, and the seams a front end or a test replaces.
// The engine reads no process-wide setting while a run goes on.
struct Delivery {
    std::string event_code;
    std::string email;
    Assignment assignment{};
    config::Settings settings{};  // a copy: a run keeps the values it started with
    Sleeper sleeper = sleep_seconds;
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    TransferMeter* meter = nullptr;  // when given, follows the bytes the run moves
    CancelCheck cancel_check{};
    ProgressSink on_event{};

    bool cancelled() const { return cancel_check && cancel_check(); }
    void report(const ProgressEvent& event) const {
        if (on_event) on_event(event);
    }
};

// A delivery for this assignment with the process's settings as they are now and the real
// sleeper and clock; the caller adds its hooks.
Delivery make_delivery(std::string event_code, std::string email, Assignment assignment);

}  // namespace kestrova::uploader
