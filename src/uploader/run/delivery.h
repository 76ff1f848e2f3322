#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "run/progress.h"
#include "settings/config.h"
#include "uploader/plan/delivery_memory.h"
#include "uploader/prepare/preparation_meter.h"
#include "uploader/run/step_queue.h"
#include "uploader/service/event_service.h"
#include "uploader/service/service_records.h"
#include "uploader/transfer/network_hold.h"
#include "uploader/transfer/rate_limit.h"
#include "uploader/transfer/run_pause.h"
#include "uploader/transfer/transfer_meter.h"
#include "uploader/transfer/transfer_policy.h"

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
    TransferMeter* meter = nullptr;           // when given, follows the bytes the run moves
    PreparationMeter* preparation = nullptr;  // when given, follows the photos prepared ahead
    CancelCheck cancel_check{};
    ProgressSink on_event{};
    const RunPause* pause = nullptr;  // the photographer's Pause, when the front end has one
    // The front end's own speed limit, which it may retune while the run goes on; it then holds
    // the run's transfers in place of settings.upload_limit.
    SharedRateLimit* limit = nullptr;
    // What this computer delivered to the event, when the front end keeps it: the skip rule
    // asks it whether a name the service has is this photo's, and each delivery is added.
    DeliveryMemory* memory = nullptr;
    NetworkHold* hold = nullptr;  // set by the run itself (RunNetwork)
    StepQueue* steps = nullptr;   // set by the run itself (RunNetwork)
    // The platform's word that the network stands behind a login page (a captive portal), when
    // the front end can ask; called from the run's thread. A hold for a network that does not
    // answer then tells the photographer to sign in.
    std::function<bool()> behind_login_page{};

    // The service of this run, from its settings: what every request of the run goes to.
    ServiceTarget service() const { return {api_base_of(settings), event_code, email}; }
    bool cancelled() const { return cancel_check && cancel_check(); }
    void report(const ProgressEvent& event) const {
        if (on_event) on_event(event);
    }
    // From any thread: a photo's step, reported later by the calling thread (report_steps).
    void tell(ProgressEvent event) const {
        if (steps != nullptr && on_event) steps->post(std::move(event));
    }
    // On the calling thread: reports the steps told since the last time.
    void report_steps() const {
        if (steps == nullptr) return;
        for (const ProgressEvent& event : steps->take()) report(event);
    }
};

// What a run sets up around its transfers for the time it lasts: the network hold (bounded by
// offline_wait_minutes, or by max_wait_seconds when given), the queue of its photos' steps, and
// the speed limit (the delivery's own, or one of upload_limit), with a byte meter of its own when
// the caller gave none. delivery() is the given delivery with
// these filled in.
class RunNetwork {
  public:
    explicit RunNetwork(const Delivery& given, std::optional<double> max_wait_seconds = {});
    ~RunNetwork();
    RunNetwork(const RunNetwork&) = delete;
    RunNetwork& operator=(const RunNetwork&) = delete;

    const Delivery& delivery() const { return delivery_; }

  private:
    Delivery delivery_;
    std::unique_ptr<NetworkHold> hold_;
    std::unique_ptr<StepQueue> steps_;
    std::unique_ptr<TransferMeter> own_meter_;
    std::unique_ptr<SharedRateLimit> limit_;
};

// A delivery for this assignment with the process's settings as they are now and the real
// sleeper and clock; the caller adds its hooks.
Delivery make_delivery(std::string event_code, std::string email, Assignment assignment);

}  // namespace kestrova::uploader
