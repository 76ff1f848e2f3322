#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "run/progress.h"
#include "uploader/service_records.h"
#include "uploader/summary.h"
#include "uploader/transfer_meter.h"
#include "uploader/transfer_policy.h"
#include "uploader/tree_changes.h"

namespace kestrova::uploader {

using WatchClock = std::function<std::chrono::steady_clock::time_point()>;

struct WatchOptions {
    double settle_seconds = 2.0;  // unchanged this long counts as completely written
    double look_interval_seconds = 1.0;
    // Seams for tests; the defaults are the real tree, clock and pauses.
    std::function<std::unique_ptr<TreeChangeSource>(const std::filesystem::path&)> make_source =
        make_scanning_source;
    WatchClock clock = [] { return std::chrono::steady_clock::now(); };
    Sleeper sleeper = sleep_seconds;  // between looks, and the transfer's retry pauses
    TransferMeter* meter = nullptr;   // when given, follows the bytes of the photos sent
};

// Pause before the watch tries a failed photo again by itself: 30 s, doubling, at most 10 min.
// A change to the file tries it again at once.
double watch_retry_pause(int failures);

// Delivers every image file under folder, those there at the start and those that arrive later,
// each once it is completely written (size and modification time unchanged for the settle time),
// until cancel_check answers true. The skip rule, the preparation and the retries are the folder
// upload's; a second photo with a name already taken by another photo of the tree is not sent and
// is a failure that says so. The summary counts everything since the start; its failures are the
// photos whose last attempt failed.
UploadSummary watch_folder(const std::filesystem::path& folder, const std::string& event_code,
                           const std::string& email, const Assignment& assignment,
                           const ProgressCallback& on_progress, const CancelCheck& cancel_check,
                           const WatchOptions& options = {});

}  // namespace kestrova::uploader
