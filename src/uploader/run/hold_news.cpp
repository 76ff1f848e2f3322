/*
 * Turns the state of the delivery's network hold into progress messages by comparing each reading
 * with the one kept from the call before, so only a change is told. The last call compares once
 * more, then copies a give-up into the summary.
 */
#include "uploader/run/hold_news.h"

#include <cmath>
#include <string>

namespace kestrova::uploader {

void HoldNews::report(const Delivery& delivery, long long still_to_send) {
    if (delivery.hold == nullptr) return;
    NetworkHold::State state = delivery.hold->state();
    // The changed reason is also what why_ keeps, so a login page found in the middle of a hold
    // counts as a new reason and is told.
    if (state.holding && state.why == FailureKind::no_network && delivery.behind_login_page &&
        delivery.behind_login_page()) {
        state.why = FailureKind::login_page;
    }
    const auto news = [&](std::string text, NetworkNews kind) {
        ProgressEvent event = progress_message(std::move(text));
        event.network = kind;
        delivery.report(event);
    };
    if (state.holding && (!holding_ || state.why != why_)) {
        news(hold_message(state.why, still_to_send),
             state.why == FailureKind::login_page ? NetworkNews::login_page : NetworkNews::waiting);
    } else if (!state.holding && state.holds_ended > holds_ended_) {
        // Comparing the count of ended holds also catches one that began and ended between two
        // calls.
        news("Network back after " + std::to_string(std::lround(state.seconds)) + " s — going on",
             NetworkNews::back);
    } else if (state.gave_up && !gave_up_) {
        // Kept for finish(), which writes the note later; 150 s reads as 3 min, as lround rounds
        // halves away from zero.
        gave_up_after_ = state.seconds;
        news("The network did not come back within " +
                 std::to_string(std::lround(state.seconds / 60)) +
                 " min; the photos still to send fail.",
             NetworkNews::gave_up);
    }
    holding_ = state.holding;
    why_ = state.why;
    holds_ended_ = state.holds_ended;
    gave_up_ = state.gave_up;
}

void HoldNews::finish(const Delivery& delivery, UploadSummary& summary) {
    report(delivery, 0);
    // Without a hold, report() returns early and this stays false, so no note is written.
    if (!gave_up_) return;
    summary.network_note = "the network did not come back within " +
                           std::to_string(std::lround(gave_up_after_ / 60)) +
                           " min; run the upload again once it is back.";
}

}  // namespace kestrova::uploader
