/*
 * Supplies the stages around a run's transfers: a blank summary, the keys of names already
 * uploaded, the lines about skipped files and the network, and the closing account. HoldNews
 * remembers the hold state it last saw, so repeated calls speak only when something differs.
 * close_run comes last, because it turns what the ledger still lacks into failures and fixes the
 * elapsed time.
 */
#include "uploader/run/pooled_run.h"

#include <cmath>

#include "uploader/plan/name_clashes.h"
#include "uploader/service/event_service.h"

namespace kestrova::uploader {

UploadSummary start_summary(const Assignment& assignment, std::string folder, long long total) {
    UploadSummary summary;
    summary.event_name = assignment.event_name.value_or("");
    summary.photographer_name = assignment.photographer_name.value_or("");
    summary.folder = std::move(folder);
    summary.total_files = total;
    return summary;
}

std::set<std::string> names_already_uploaded(const std::string& event_code,
                                             const std::string& email,
                                             const Assignment& assignment) {
    // Both sources go into one set before keys are made, and names that share a key collapse into
    // one entry. Look names up by photo_name_key, not by the raw name.
    std::set<std::string> names = fetch_uploaded_filenames(event_code, email);
    names.insert(assignment.uploaded_filenames.begin(), assignment.uploaded_filenames.end());
    std::set<std::string> keys;
    for (const auto& name : names) keys.insert(photo_name_key(name));
    return keys;
}

void report_skipped(long long skipped, std::size_t remaining, const Delivery& delivery) {
    if (skipped > 0) {
        delivery.report(progress_message("Skipping " + std::to_string(skipped) +
                                         " already-uploaded file(s); " + std::to_string(remaining) +
                                         " remaining."));
    }
}

void HoldNews::report(const Delivery& delivery, long long still_to_send) {
    if (delivery.hold == nullptr) return;
    NetworkHold::State state = delivery.hold->state();
    // The reason is refined before it is compared with why_, so a login page found during a hold
    // that began as no_network counts as a changed reason and gets its own line.
    if (state.holding && state.why == FailureKind::no_network && delivery.behind_login_page &&
        delivery.behind_login_page()) {
        state.why = FailureKind::login_page;
    }
    const auto news = [&](std::string text, NetworkNews kind) {
        ProgressEvent event = progress_message(std::move(text));
        event.network = kind;
        delivery.report(event);
    };
    // At most one line is sent per call. A hold that began and ended between two calls still gives
    // the "Network back" line, because holds_ended has grown even though holding_ was never set.
    if (state.holding && (!holding_ || state.why != why_)) {
        news(hold_message(state.why, still_to_send),
             state.why == FailureKind::login_page ? NetworkNews::login_page : NetworkNews::waiting);
    } else if (!state.holding && state.holds_ended > holds_ended_) {
        news("Network back after " + std::to_string(std::lround(state.seconds)) + " s — going on",
             NetworkNews::back);
    } else if (state.gave_up && !gave_up_) {
        gave_up_after_ = state.seconds;
        news("The network did not come back within " +
                 std::to_string(std::lround(state.seconds / 60)) +
                 " min; the photos still to send fail.",
             NetworkNews::gave_up);
    }
    // Stored on every call, also when nothing was said, since the next call compares against these
    // values.
    holding_ = state.holding;
    why_ = state.why;
    holds_ended_ = state.holds_ended;
    gave_up_ = state.gave_up;
}

void HoldNews::finish(const Delivery& delivery, UploadSummary& summary) {
    // Reporting once more picks up a give-up that happened after the last look, so that gave_up_
    // and gave_up_after_ are current for the note. Without a hold gave_up_ stays false and no note
    // is written.
    report(delivery, 0);
    if (!gave_up_) return;
    // lround rounds halves away from zero, so a wait of 150 seconds reads as 3 min.
    summary.network_note = "the network did not come back within " +
                           std::to_string(std::lround(gave_up_after_ / 60)) +
                           " min; run the upload again once it is back.";
}

UploadSummary close_run(RunLedger& run, const Delivery& delivery,
                        std::chrono::steady_clock::time_point start) {
    UploadSummary& summary = run.summary;
    // The accounting runs first, so the summary already holds these failures when the delivery
    // check receives it.
    for (const auto& failure : account_for_every_photo(summary, run.without_outcome)) {
        delivery.report(failure_line(failure.filename, failure.error));
    }
    if (!summary.cancelled) {
        check_delivery(summary, run.delivered, delivery.event_code, delivery.email);
    }
    // start must be a reading of the same delivery clock. Taken last, the time includes the
    // delivery check.
    summary.elapsed_seconds = std::chrono::duration<double>(delivery.clock() - start).count();
    return summary;
}

}  // namespace kestrova::uploader
