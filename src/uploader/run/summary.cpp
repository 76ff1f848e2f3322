/*
 * Turns a run's counts into the text report and makes those counts add up when the run closes.
 * account_for_every_photo changes the summary, so it has to run before format_summary, which only
 * reads it. The optional lines of the report depend on the cancelled flag and on which notes are
 * non-empty.
 */
#include "uploader/run/summary.h"

#include <algorithm>
#include <cmath>

namespace kestrova::uploader {

namespace {

constexpr std::size_t MAX_LISTED_FAILURES = 20;

// Fractions are cut off, not rounded, and minutes are the largest unit: 125.9 becomes "2m 5s" and
// 3600 becomes "60m 0s".
std::string format_duration(double elapsed_seconds) {
    // Whole seconds only; a negative or non-finite clock reading would be a bug upstream, but the
    // report must still read as a duration rather than wrap around.
    long long whole = 0;
    if (std::isfinite(elapsed_seconds) && elapsed_seconds > 0) {
        whole = static_cast<long long>(elapsed_seconds);
    }
    const long long minutes = whole / 60;
    const long long seconds = whole % 60;
    if (minutes > 0) {
        return std::to_string(minutes) + "m " + std::to_string(seconds) + "s";
    }
    return std::to_string(seconds) + "s";
}

}  // namespace

std::string format_summary(const UploadSummary& summary) {
    std::vector<std::string> lines = {
        "Upload summary",
        "  Event: " + summary.event_name,
        "  Photographer: " + summary.photographer_name,
        "  Folder: " + summary.folder,
        "  Total files: " + std::to_string(summary.total_files),
        "  Uploaded: " + std::to_string(summary.uploaded),
        "  Skipped (already uploaded): " + std::to_string(summary.skipped),
        "  Failed: " + std::to_string(summary.failed),
    };
    // not_sent is shown only for a cancelled run; in other runs a photo without an outcome is
    // counted under Failed.
    if (summary.cancelled) {
        lines.push_back("  Not sent (cancelled): " + std::to_string(summary.not_sent));
    }
    lines.push_back("  Duration: " + format_duration(summary.elapsed_seconds));
    if (summary.cancelled) {
        lines.push_back("  Status: Cancelled");
    }
    if (!summary.network_note.empty()) {
        lines.push_back("  Network: " + summary.network_note);
    }
    if (!summary.delivery_note.empty()) {
        lines.push_back("  Delivery could not be checked: " + summary.delivery_note);
    }
    if (!summary.receipt_problem.empty()) {
        lines.push_back("  Receipt could not be written: " + summary.receipt_problem);
    }
    if (!summary.failures.empty()) {
        lines.push_back("  Failures:");
        // Caps the list so that a run with many failures stays readable. With 23 failures, 20 are
        // listed and the last line says "... and 3 more"; with exactly 20 that line is left out.
        const std::size_t listed = std::min(summary.failures.size(), MAX_LISTED_FAILURES);
        for (std::size_t i = 0; i < listed; ++i) {
            const auto& failure = summary.failures[i];
            lines.push_back("    - " + failure.filename + ": " + failure.error);
        }
        if (summary.failures.size() > MAX_LISTED_FAILURES) {
            lines.push_back("    ... and " +
                            std::to_string(summary.failures.size() - MAX_LISTED_FAILURES) +
                            " more");
        }
    }
    lines.push_back("Thumbnails and search indexing are done later by the event admin.");

    std::string report;
    // The break goes before each line except the first, which keeps the report from ending with
    // one.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) report += '\n';
        report += lines[i];
    }
    return report;
}

// Call this once per run: a second call would add the names in without_outcome as failures again.
std::vector<UploadFailure> account_for_every_photo(
    UploadSummary& summary, const std::vector<std::string>& without_outcome) {
    std::vector<UploadFailure> added;
    if (summary.cancelled) {
        // With 10 files, 4 uploaded, 1 failed and 2 skipped, 3 were not sent. The floor of zero
        // keeps a count above the total from showing as a negative number.
        summary.not_sent = std::max(
            0LL, summary.total_files - summary.uploaded - summary.failed - summary.skipped);
        return added;
    }
    for (const auto& name : without_outcome) added.push_back({name, "not accounted for"});
    // The named failures are counted before the shortfall is worked out, so they are not added
    // twice. With 10 files, 6 uploaded, 1 failed, 1 skipped and one name given, counted is 9 and a
    // single "(name unknown)" entry follows.
    const long long counted =
        summary.uploaded + summary.failed + summary.skipped + static_cast<long long>(added.size());
    for (long long missing = summary.total_files - counted; missing > 0; --missing) {
        added.push_back({"(name unknown)", "not accounted for"});
    }
    // The count and the list grow by the same entries; in the example above failed goes from 1 to
    // 3, and 6 + 3 + 1 gives 10 again.
    summary.failed += static_cast<long long>(added.size());
    summary.failures.insert(summary.failures.end(), added.begin(), added.end());
    return added;
}

}  // namespace kestrova::uploader
