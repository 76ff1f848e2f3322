#include "uploader/transfer/transfer_policy.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "text/ascii_text.h"
#include "uploader/transfer/network_hold.h"
#include "uploader/transfer/run_pause.h"

namespace kestrova::uploader {

namespace transfer_policy {

// Answers that say "try again later": time-out, too many requests and the server errors of a
// busy or restarting service. 501 and 505 will not change on a repeat.
const std::set<long> RETRYABLE_STATUS = {408, 429, 500, 502, 503, 504};

// Words of a transient failure without an answer, matched in its lower-cased message as plain
// substrings. libcurl's failures of these kinds are transient by their code as well, whatever
// their wording (http_client.cpp).
const std::vector<std::string> RETRYABLE_ERROR_MARKERS = {
    "timed out",
    "timeout",
    "connection reset",
    "connection aborted",
    "temporarily unavailable",
    "server disconnected",
    "remote protocol error",
    "ssl",
    "record layer",
};

}  // namespace transfer_policy

namespace {

constexpr double MIN_TRANSFER_TIMEOUT_SECONDS = 180;
constexpr double MAX_TRANSFER_TIMEOUT_SECONDS = 900;
constexpr double SECONDS_PER_MIB = 25;
constexpr double MAX_PAUSE_SECONDS = 20;

}  // namespace

double _timeout_for_size(long long byte_count, long long upload_timeout_seconds) {
    const double mib = std::max(1.0, static_cast<double>(byte_count) / 1048576.0);
    const double scaled = std::trunc(mib * SECONDS_PER_MIB);
    const double setting = static_cast<double>(upload_timeout_seconds);
    return std::min(MAX_TRANSFER_TIMEOUT_SECONDS,
                    std::max({setting, scaled, MIN_TRANSFER_TIMEOUT_SECONDS}));
}

bool _is_retryable(const HttpResponse* response, const std::string& error_text) {
    using transfer_policy::RETRYABLE_ERROR_MARKERS;
    if (response && transfer_policy::RETRYABLE_STATUS.contains(response->status)) return true;
    const std::string text = ascii_lower(error_text);
    return std::any_of(
        RETRYABLE_ERROR_MARKERS.begin(), RETRYABLE_ERROR_MARKERS.end(),
        [&](const std::string& marker) { return text.find(marker) != std::string::npos; });
}

TransferFailure::TransferFailure(FailureKind kind, const std::string& message)
    : TransferFailure(kind, message,
                      kind != FailureKind::untrusted && kind != FailureKind::cancelled &&
                          _is_retryable(nullptr, message)) {}

HttpStatusError::HttpStatusError(HttpResponse answer, const std::string& message)
    : TransferFailure(FailureKind::service_answer, message, _is_retryable(&answer, message)),
      response(std::move(answer)) {}

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double retry_pause(int attempt_index) {
    if (attempt_index >= 4) return MAX_PAUSE_SECONDS;
    return std::min(MAX_PAUSE_SECONDS, 2.0 * std::pow(2.0, std::max(0, attempt_index)));
}

// The attempts of one transfer: each failure comes classified from where it arose (an answer of
// 400 or more by its status and its _format_error text, libcurl's failures by their code and
// words, any other failure by its message alone); an error of no known kind is judged here, by
// its message alone. A failure that is not transient
// ends the transfer at once; a transient one is repeated after a pause that depends only on the
// attempt's number, until the attempts are used up. After a cancellation no pause and no new
// attempt starts: a stalled service must not hold a cancelled run for minutes.
// A failure that was the network's goes to the run's hold first; the retries count only what the
// service itself said.
void run_with_retries(const std::function<void()>& attempt, long long retries,
                      const Sleeper& sleeper, const CancelCheck& cancel_check,
                      const NetworkWaits& waits) {
    const auto cancelled = [&] { return cancel_check && cancel_check(); };
    retries = std::max(0LL, retries);
    std::string error_text;
    FailureKind kind = FailureKind::other;
    bool transient = false;
    for (long long k = 0;; ++k) {
        if (waits.pause) waits.pause->wait_while_paused(cancel_check);
        if (waits.hold) waits.hold->wait_while_holding();
        if (k > 0 && cancelled()) break;
        try {
            attempt();
            return;
        } catch (const TransferFailure& error) {
            error_text = error.what();
            kind = error.kind;
            transient = error.transient;
        } catch (const std::exception& error) {
            error_text = error.what();
            kind = FailureKind::other;
            transient = _is_retryable(nullptr, error_text);
        }
        if (waits.hold && NetworkHold::may_hold(kind) && !cancelled()) {
            const NetworkHold::Outcome outcome = waits.hold->wait_out(kind);
            if (outcome == NetworkHold::Outcome::resume) {
                if (waits.already_listed && waits.already_listed()) return;
                --k;  // the network's failure spends no attempt
                continue;
            }
            if (outcome == NetworkHold::Outcome::gave_up) break;
        }
        if (!transient || k >= retries || cancelled()) break;
        const double pause = retry_pause(static_cast<int>(std::min<long long>(k, 4)));
        if (waits.on_retry) waits.on_retry(pause, error_text);
        sleeper(pause);
        if (cancelled()) break;
    }
    // Once a hold has run out, the network's failures are that, not a riddle in libcurl's words.
    if (waits.hold && NetworkHold::may_hold(kind) && !cancelled() && waits.hold->state().gave_up) {
        error_text = std::string(NETWORK_DID_NOT_COME_BACK) + ": " + error_text;
    }
    throw TransferFailure(kind, error_text, transient);
}

}  // namespace kestrova::uploader
