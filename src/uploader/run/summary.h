#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "uploader/transfer/failure.h"

namespace kestrova::uploader {

struct UploadFailure {
    std::string filename;
    std::string error;
    FailureKind kind = FailureKind::other;
    // failed, refused (never tried, for the plan's reason) or not_sent (the watch ended first).
    PhotoState state = PhotoState::failed;
};

struct UploadSummary {
    std::string event_name;
    std::string photographer_name;
    std::string folder;
    long long total_files = 0;
    long long uploaded = 0;
    long long failed = 0;
    long long skipped = 0;
    double elapsed_seconds = 0.0;
    std::vector<UploadFailure> failures;
    bool cancelled = false;
    // Photos a cancelled run never sent: not started, or (from Drive) downloaded but not uploaded.
    long long not_sent = 0;
    // Why the service could not confirm what arrived after the run; empty when it did.
    std::string delivery_note;
    // Why photos failed for want of a network that did not come back in time; empty otherwise.
    std::string network_note;
    // The run's receipt, when one was written.
    std::filesystem::path receipt{};
    // Why the run's receipt could not be written; empty when it was.
    std::string receipt_problem{};
};

// The report shown in the log and the completion dialog; never ends with a line break.
std::string format_summary(const UploadSummary& summary);

// A run that was not cancelled gives every photo one outcome: total_files = uploaded + failed +
// skipped. Closing such a run, each photo in without_outcome becomes a failure "not accounted for",
// and so does any shortfall the run could not name, so that no photo leaves a run without a word.
// Returns the failures it added, for the run to report. In a cancelled run the photos without an
// outcome are the ones it never sent: they are counted in not_sent, not as failures.
std::vector<UploadFailure> account_for_every_photo(UploadSummary& summary,
                                                   const std::vector<std::string>& without_outcome);

}  // namespace kestrova::uploader
