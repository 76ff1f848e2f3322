#pragma once

#include <optional>
#include <string>

#include "settings/config.h"

namespace kestrova::uploader {

// A reusable HTTP client (one libcurl easy handle) that keeps its connection between requests.
class TransferClient;

// The calling thread's transfer client, set to timeout_seconds (upload_timeout_seconds when
// absent) for the requests that follow: another time-out keeps the client and its connection.
// The caller neither keeps nor closes it. A run passes its own settings, so that it reads none
// of the process's while it goes; without them, the process's settings as they are now.
TransferClient& _client(std::optional<double> timeout_seconds = std::nullopt);
TransferClient& _client(std::optional<double> timeout_seconds, const config::Settings& settings);

// The congestion control the transfer connections ask for under these settings; empty: none.
std::string congestion_control_wanted(const config::Settings& settings);

// What a run says about its connections' congestion control, where the system lets a program
// choose it (and so can tell): the one asked for when the system grants it, else the system's.
std::optional<std::string> congestion_control_note(const config::Settings& settings);

}  // namespace kestrova::uploader
