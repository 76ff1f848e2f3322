/*
 * Does the bookkeeping around an upload run. A summary starts from the assignment's names and the
 * photo total, and the names the service already has are gathered as comparison keys. At the end
 * close_run settles the ledger in order: photos without an outcome are accounted for and reported,
 * the delivery is checked, and the elapsed time is taken last, so it includes that check.
 */
#include "uploader/pooled_run.h"

#include "uploader/event_service.h"
#include "uploader/name_clashes.h"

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
    // Both sources count: the service's answer and the names that came with the assignment. A
    // look-up in the result must use photo_name_key too.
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

UploadSummary close_run(RunLedger& run, const Delivery& delivery,
                        std::chrono::steady_clock::time_point start) {
    UploadSummary& summary = run.summary;
    for (const auto& failure : account_for_every_photo(summary, run.without_outcome)) {
        delivery.report(failure_line(failure.filename, failure.error));
    }
    // A cancelled run skips this check but still gets its accounting and its time.
    if (!summary.cancelled) {
        check_delivery(summary, run.delivered, delivery.event_code, delivery.email);
    }
    summary.elapsed_seconds = std::chrono::duration<double>(delivery.clock() - start).count();
    return summary;
}

}  // namespace kestrova::uploader
