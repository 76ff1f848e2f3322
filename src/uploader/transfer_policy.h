#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "uploader/http.h"

namespace kestrova::uploader {

extern const std::set<long> _RETRYABLE_STATUS;
extern const std::vector<std::string> _RETRYABLE_ERROR_MARKERS;

// A reusable HTTP client (one libcurl easy handle) that keeps its connection between requests.
class TransferClient;

// The calling thread's transfer client for timeout_seconds (upload_timeout_seconds when absent),
// replaced when another time-out is asked for. The caller neither keeps nor closes it.
TransferClient& _client(std::optional<double> timeout_seconds = std::nullopt);

// 25 s per MiB, at least max(upload_timeout_seconds, 180), at most 900.
double _timeout_for_size(long long byte_count);

bool _is_retryable(const HttpResponse* response, const std::string& error_text);

// Pauses the calling thread; tests pass one that records the pauses instead.
using Sleeper = std::function<void(double seconds)>;
void sleep_seconds(double seconds);

// Pause before attempt k + 1: min(20, 2 * 2^k) seconds.
double retry_pause(int attempt_index);

// Runs attempt up to 1 + max(0, upload_retries) times. An attempt fails by throwing:
// HttpStatusError (classified by status and text) or any std::exception (by its text alone).
// Returns at the first success; otherwise throws std::runtime_error with the last error text.
void run_with_retries(const std::function<void()>& attempt, const Sleeper& sleeper = sleep_seconds);

}  // namespace kestrova::uploader
