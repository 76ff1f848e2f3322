#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "run/progress.h"
#include "uploader/run/delivery.h"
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

// A finished task as its photo's outcome: delivered with the bytes sent, or failed with the
// failure's kind and message; sent_name is the name it went (or would go) under.
inline PhotoNews task_outcome(const TaskResult& result, std::string sent_name) {
    if (result.ok) {
        return {.state = PhotoState::delivered,
                .sent_name = std::move(sent_name),
                .bytes = result.bytes};
    }
    return {.state = PhotoState::failed,
            .kind = result.kind,
            .error = result.error,
            .sent_name = std::move(sent_name)};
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

}  // namespace kestrova::uploader
