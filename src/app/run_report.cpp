/*
 * Turns the summary of an ended run into the words shown for it: a digest for the status line, a
 * desktop notice, a line for photos sent again and the contents of the report dialog. Each
 * function works from its arguments alone and keeps no state, so they can be called in any order.
 * The drive flag changes nothing but the word the run goes by.
 */
#include "app/run_report.h"

#include "app/counts_text.h"
#include "app/path_text.h"

namespace kestrova::app {

namespace {

QString run_word(bool drive) {
    return drive ? QStringLiteral("Import") : QStringLiteral("Upload");
}

}  // namespace

QString run_digest(const uploader::UploadSummary& summary) {
    // Needs a skipped photo: 0 uploaded, 0 failed and 5 skipped reads "nothing new: 5 already
    // delivered", while a run with all counts at 0 gets the general line below, as does a
    // cancelled one.
    const bool nothing_new =
        !summary.cancelled && summary.uploaded == 0 && summary.failed == 0 && summary.skipped > 0;
    if (nothing_new) {
        return QStringLiteral("Finished — nothing new: %1 already delivered").arg(summary.skipped);
    }
    return QStringLiteral("%1 — %2 uploaded, %3 failed in %4")
        .arg(summary.cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Finished"))
        .arg(summary.uploaded)
        .arg(summary.failed)
        .arg(duration_text(summary.elapsed_seconds));
}

QString run_end_notice(const uploader::UploadSummary& summary, bool drive) {
    return QStringLiteral("%1 %2: %3 delivered, %4 failed")
        .arg(run_word(drive),
             summary.cancelled ? QStringLiteral("cancelled") : QStringLiteral("finished"))
        .arg(summary.uploaded)
        .arg(summary.failed);
}

QString again_line(const uploader::UploadSummary& summary, long long folder_delivered,
                   long long folder_photos) {
    // Skipped photos count as delivered: 3 uploaded, 1 skipped and 1 failed of 5 reads "5 sent
    // again: 4 delivered, 1 failed".
    return QStringLiteral("%1 sent again: %2 delivered, %3 failed; the folder: %4 of %5 delivered")
        .arg(summary.total_files)
        .arg(summary.uploaded + summary.skipped)
        .arg(summary.failed)
        .arg(folder_delivered)
        .arg(folder_photos);
}

RunReport run_report(const uploader::UploadSummary& summary, bool drive) {
    // A run that lost photos, or could not confirm what arrived, never reads as complete.
    const bool problems = summary.failed > 0 || !summary.delivery_note.empty();
    const QString run = run_word(drive);
    // Only the copy's failure list is emptied; its failed count stays, so the overview is
    // formatted from the same numbers as the full text.
    uploader::UploadSummary without_failures = summary;
    without_failures.failures.clear();
    QStringList failures;
    for (const auto& failure : summary.failures) {
        failures.push_back(qs(failure.filename + ": " + failure.error));
    }
    // Cancelled outranks problems in the title, but the flag stays set: a cancelled upload with 2
    // failures is titled "Upload cancelled" with problems true.
    return {.title = summary.cancelled ? run + QStringLiteral(" cancelled")
                     : problems        ? run + QStringLiteral(" finished with problems")
                                       : run + QStringLiteral(" complete"),
            .problems = problems,
            .text = qs(uploader::format_summary(summary)),
            .overview = qs(uploader::format_summary(without_failures)),
            .failures = failures};
}

}  // namespace kestrova::app
