#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "run/progress.h"
#include "uploader/transfer/http.h"

namespace kestrova::uploader {

class NetworkHold;
class RunPause;

// The tables that _is_retryable reads: the statuses and the lower-case words of a transient
// failure.
namespace transfer_policy {
extern const std::set<long> RETRYABLE_STATUS;
extern const std::vector<std::string> RETRYABLE_ERROR_MARKERS;
}  // namespace transfer_policy

// 25 s per MiB, at least max(upload_timeout_seconds, 180), at most 900.
double _timeout_for_size(long long byte_count, long long upload_timeout_seconds);

bool _is_retryable(const HttpResponse* response, const std::string& error_text);

// Pauses the calling thread; tests pass one that records the pauses instead.
using Sleeper = std::function<void(double seconds)>;
void sleep_seconds(double seconds);

// Pause before attempt k + 1: min(20, 2 * 2^k) seconds.
double retry_pause(int attempt_index);

// The start of each failure of the network after a hold ran out; libcurl's text follows.
inline constexpr const char* NETWORK_DID_NOT_COME_BACK = "The network did not come back";

// Runs attempt up to 1 + max(0, retries) times (retries: the run's upload_retries). An attempt
// fails by throwing: HttpStatusError (classified by status and text) or any std::exception (by
// its text alone). Returns at the first success; otherwise throws a TransferFailure with the last
// attempt's error text and kind (other for an error that carried none). Once cancel_check says
// so, no further pause or attempt starts.
// What a run waits for around each attempt: the photographer's pause before it starts, and the
// network hold, which takes over a failure that was the network's: the attempt is made again once
// the service answers, without spending one of the retries, unless already_listed says the service
// has the photo by then (the transfer arrived before the link went).
struct NetworkWaits {
    NetworkHold* hold = nullptr;
    const RunPause* pause = nullptr;
    std::function<bool()> already_listed{};
    // Told before each retry's pause: the pause and the failure that led to it.
    std::function<void(double seconds, const std::string& error)> on_retry{};
};

void run_with_retries(const std::function<void()>& attempt, long long retries,
                      const Sleeper& sleeper = sleep_seconds, const CancelCheck& cancel_check = {},
                      const NetworkWaits& waits = {});

}  // namespace kestrova::uploader
