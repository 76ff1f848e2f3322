#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery.h"
#include "uploader/run/summary.h"
#include "uploader/run/tree_changes.h"

namespace kestrova::uploader {

// What is the watch's own; the clock, the pauses (between looks, and the transfers' retry pauses)
// and the meter come from the delivery.
struct WatchOptions {
    double settle_seconds = 2.0;  // unchanged this long counts as completely written
    PlanOptions plan{};           // names and picks, as for a folder run
    double look_interval_seconds = 1.0;
    // How long an outage is waited out. Nothing: without a bound, as a live event outlasts any
    // outage (no wait when the photographer switched waiting off); a value bounds it as it bounds
    // any run.
    std::optional<double> max_offline_wait_seconds{};
    // A seam for tests; the default is the real tree.
    std::function<std::unique_ptr<TreeChangeSource>(const std::filesystem::path&)> make_source =
        make_scanning_source;
};

// Pause before the watch tries a failed photo again by itself: 30 s, doubling, at most 10 min.
// A change to the file tries it again at once.
double watch_retry_pause(int failures);

// Delivers every image file under folder, those there at the start and those that arrive later,
// each once it is completely written (size and modification time unchanged for the settle time),
// until the delivery's cancel check answers true. The skip rule, the preparation and the retries
// are the folder upload's; a second photo with a name already taken by another photo of the tree is
// not sent and is a failure that says so. The summary counts everything since the start; its
// failures are the photos whose last attempt failed.
UploadSummary watch_folder(const std::filesystem::path& folder, const Delivery& delivery,
                           const WatchOptions& options = {});

}  // namespace kestrova::uploader
