#pragma once

#include <optional>

namespace kestrova::uploader {

// A reusable HTTP client (one libcurl easy handle) that keeps its connection between requests.
class TransferClient;

// The calling thread's transfer client, set to timeout_seconds (upload_timeout_seconds when
// absent) for the requests that follow: another time-out keeps the client and its connection.
// The caller neither keeps nor closes it.
TransferClient& _client(std::optional<double> timeout_seconds = std::nullopt);

}  // namespace kestrova::uploader
