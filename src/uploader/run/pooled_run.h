#pragma once

#include <chrono>
#include <exception>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "run/progress.h"
#include "uploader/run/delivery.h"
#include "uploader/run/delivery_check.h"
#include "uploader/run/summary.h"
#include "uploader/service/service_records.h"
#include "uploader/transfer/failure.h"
#include "uploader/transfer/worker_pool.h"

namespace kestrova::uploader {

// What the calling thread of a run needs from one file's or entry's task.
struct TaskResult {
    std::string name;  // as the progress lines show it
    bool ok = false;
    std::string error;  // the failure's message; "Cancelled" when the task never started its work
    std::size_t index = 0;  // the item's place in the list the run queued
    // What failed, as the failure said; cancelled when the task never started its work.
    FailureKind kind = FailureKind::other;
    long long bytes = 0;  // what a sent photo came to on the wire, when the work says
};

// One task on a pool thread: a task that finds cancellation requested returns at once without
// doing its work; otherwise it reports success (with the bytes sent, when work returns them) or
// the failure's message and kind.
template <typename Work>
TaskResult run_task(std::size_t index, std::string name, const CancelCheck& cancel_check,
                    Work&& work) {
    TaskResult result{std::move(name), false, {}, index};
    if (cancel_check && cancel_check()) {
        result.error = "Cancelled";
        result.kind = FailureKind::cancelled;
        return result;
    }
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
        } else {
            result.bytes = static_cast<long long>(work());
        }
        result.ok = true;
    } catch (const TransferFailure& e) {
        result.error = e.what();
        result.kind = e.kind;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

// Takes the pool's results in the order they finish and hands each to count, on the calling
// thread, so what count touches needs no lock; the photo steps told before a result are reported
// before it. Cancellation is looked at before each result: once
// it is requested the queued tasks are dropped, but the tasks already running are still waited
// for and counted, since what they sent cannot be taken back; a task that found the run cancelled
// before it began is not counted. Returns whether the run was cancelled. The pool is closed before
// returning, so every task that started has ended.
// While no result comes, waiting() is called about four times a second (for the hold's news).
template <typename Count, typename Waiting = void (*)()>
bool take_results(
    WorkerPool<TaskResult>& pool, const Delivery& delivery, Count&& count,
    Waiting&& waiting = [] {}) {
    const CancelCheck& cancel_check = delivery.cancel_check;
    bool cancelled = false;
    for (;;) {
        std::optional<TaskResult> result = pool.next_result_for(std::chrono::milliseconds(250));
        delivery.report_steps();
        if (!result) {
            if (pool.idle()) break;
            waiting();
            continue;
        }
        if (!cancelled &&
            ((cancel_check && cancel_check()) || result->kind == FailureKind::cancelled)) {
            cancelled = true;
            pool.cancel_pending();
        }
        if (result->kind != FailureKind::cancelled) count(*result);
    }
    pool.close();
    delivery.report_steps();
    return cancelled;
}

// What a run says about its network hold, from the calling thread while it waits for results:
// one line when a hold starts (and when its reason changes), one when the network is back, one
// when the hold gave up; finish() puts the last of these into the summary.
class HoldNews {
  public:
    void report(const Delivery& delivery, long long still_to_send);
    // Once every result is in: the last news, and the give-up note in the summary.
    void finish(const Delivery& delivery, UploadSummary& summary);

  private:
    bool holding_ = false;
    FailureKind why_ = FailureKind::no_network;
    int holds_ended_ = 0;
    bool gave_up_ = false;
    double gave_up_after_ = 0;
};

// A run's summary before any file is counted: names from the assignment, no counts yet.
UploadSummary start_summary(const Assignment& assignment, std::string folder, long long total);

// The names the event service already has (its answer, never failing) plus the assignment's own, as
// photo_name_key gives them: a name is already uploaded when its key is in this set.
std::set<std::string> names_already_uploaded(const std::string& event_code,
                                             const std::string& email,
                                             const Assignment& assignment);

// Says how many of the run's items the names already uploaded left out, when there are any.
void report_skipped(long long skipped, std::size_t remaining, const Delivery& delivery);

// What a run gathers over its stages until it closes.
struct RunLedger {
    UploadSummary summary{};
    std::vector<DeliveredFile> delivered{};      // for the check after the run
    std::vector<std::string> without_outcome{};  // photos that no stage gave an outcome
};

// Ends a run: every photo without an outcome becomes a failure with its FAIL line, a run that was
// not cancelled asks the service whether what it delivered arrived, and the run's time since
// start on the delivery's clock is set.
UploadSummary close_run(RunLedger& run, const Delivery& delivery,
                        std::chrono::steady_clock::time_point start);

}  // namespace kestrova::uploader
