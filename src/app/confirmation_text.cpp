/*
 * Turns an upload plan into the words shown before and at the start of a run: the question to
 * confirm and the line that opens the run. Counts and bytes are both taken from a private copy of
 * the plan on which the delivered names have been marked, so the caller's plan is never altered.
 * start_question joins these figures with the warnings about photos that stay behind, the size
 * rule and the notes for metered and live runs. Nothing is kept between calls, but the byte total
 * reads file sizes from disk at the moment it is asked for.
 */
#include "app/confirmation_text.h"

#include <algorithm>

#include <QStringList>

#include "app/counts_text.h"
#include "app/path_text.h"
#include "text/byte_sizes.h"
#include "text/number_text.h"
#include "uploader/plan/size_rule.h"

namespace kestrova::app {

namespace {

// The card's own files that stay home: "Left out: 2 not a photo (macOS metadata); 1 in the
// system's trash."
QString clutter_line(const uploader::UploadPlan& plan) {
    // left_out_text words a whole plan's left_out list, so a plan holding just the clutter entries
    // is built for it; passing the original would let entries with other decisions into this
    // sentence.
    uploader::UploadPlan clutter;
    for (const uploader::PlannedPhoto& photo : plan.left_out) {
        if (photo.decision == uploader::PlanDecision::clutter) clutter.left_out.push_back(photo);
    }
    const std::string text = uploader::left_out_text(clutter);
    return text.empty() ? QString() : QStringLiteral("\nLeft out: %1.").arg(qs(text));
}

// The confirmation's warning about the photos that will not be sent: one line for each reason,
// nothing when every photo goes.
QString unsent_lines(const uploader::UploadPlan& plan) {
    using uploader::PlanDecision;
    // Each line brings its own leading newline and a zero count gives an empty string, so the
    // results can be joined directly without leaving blank lines.
    const auto line = [](std::size_t count, const char* one, const char* many) {
        if (count == 0) return QString();
        return u'\n' + (count == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many).arg(count));
    };
    return line(plan.count(PlanDecision::same_name),
                "1 photo shares a name with another photo and will not be sent.",
                "%1 photos share a name with another photo and will not be sent.") +
           line(plan.count(PlanDecision::entry_refused),
                "1 Google Drive file cannot be fetched and will not be sent.",
                "%1 Google Drive files cannot be fetched and will not be sent.") +
           line(plan.count(PlanDecision::not_photo_type),
                "1 file is not a photo type this program uploads and will not be sent.",
                "%1 files are not a photo type this program uploads and will not be sent.") +
           clutter_line(plan);
}

// Marking changes the plan it is given, hence the copy. Each call copies the full plan, and
// start_question can cause two: one for the counts, one for the bytes.
uploader::UploadPlan marked(const uploader::UploadPlan& plan,
                            const std::set<std::string>& delivered) {
    uploader::UploadPlan copy = plan;
    uploader::mark_already_uploaded(copy, delivered);
    return copy;
}

}  // namespace

SendCounts count_sends(const uploader::UploadPlan& plan, const std::set<std::string>& delivered) {
    const uploader::UploadPlan copy = marked(plan, delivered);
    return {copy.count(uploader::PlanDecision::send),
            copy.count(uploader::PlanDecision::already_uploaded),
            copy.count(uploader::PlanDecision::not_picked)};
}

long long bytes_to_send(const uploader::UploadPlan& plan, const std::set<std::string>& delivered) {
    long long bytes = 0;
    // The loop reads a data member of the returned temporary directly, which keeps the whole copy
    // alive until the loop ends.
    for (const uploader::PlannedPhoto& photo : marked(plan, delivered).photos) {
        if (photo.decision != uploader::PlanDecision::send) continue;
        // An empty path means the photo has no local file yet; its size then comes from the Drive
        // listing, with entry as the index.
        if (photo.path.empty()) {
            if (photo.entry < plan.drive_images.size()) {
                // A negative size counts as zero: 500, -1 and 200 add up to 700, not 699.
                bytes += std::max(0LL, plan.drive_images[photo.entry].size);
            }
        } else {
            // With an error code file_size does not throw, so a file that has vanished or cannot
            // be read adds nothing and the total may fall short.
            std::error_code unknown;
            const auto size = std::filesystem::file_size(photo.path, unknown);
            if (!unknown) bytes += static_cast<long long>(size);
        }
    }
    return bytes;
}

// The bracket appears only when there is something to put in it: 3 delivered and 2 not picked end
// the text with " (3 already delivered, 2 not picked)", while zeros for both leave the bare count.
QString photos_text(const SendCounts& counts, const char* one, const char* many) {
    QString text = count_text(static_cast<long long>(counts.to_send), one, many);
    QStringList besides;
    if (counts.delivered > 0) {
        besides << QStringLiteral("%1 already delivered")
                       .arg(qs(grouped_digits(static_cast<long long>(counts.delivered))));
    }
    if (counts.not_picked > 0) {
        besides << QStringLiteral("%1 not picked")
                       .arg(qs(grouped_digits(static_cast<long long>(counts.not_picked))));
    }
    if (!besides.isEmpty()) text += QStringLiteral(" (%1)").arg(besides.join(QStringLiteral(", ")));
    return text;
}

QString start_question(const StartQuestion& q) {
    const uploader::UploadPlan& plan = q.plan;
    // Counts supplied by the caller are used as they are; otherwise they are worked out here from
    // the plan and the delivered names.
    const SendCounts counts = q.counts ? *q.counts : count_sends(plan, q.delivered);
    // A size rule changes the photos that arrive, so the photographer hears of it before Yes.
    QString rule = qs(uploader::size_rule_confirmation(q.photo_quality));
    if (!rule.isEmpty()) rule = QStringLiteral("\n\n") + rule;
    // All values go into one arg call, which fills the places in a single pass. With chained
    // calls, a folder or event name containing "%1" would itself be filled in.
    QString text =
        plan.from_drive
            ? QStringLiteral(
                  "Import %1 from \"%2\" to \"%3\"?%4%5\n\nPhotos are downloaded to this PC "
                  "first, then uploaded with the normal fast uploader. Already-uploaded "
                  "names are skipped. The event admin will generate thumbnails later.")
                  .arg(photos_text(counts, "Google Drive photo", "Google Drive photos"),
                       q.drive_folder_name, q.event_name, unsent_lines(plan), rule)
            : QStringLiteral(
                  "Upload %1 to \"%2\"?%3%4\n\nOnly originals are uploaded. The event "
                  "admin will generate thumbnails and run search indexing later.")
                  .arg(photos_text(counts, "photo", "photos"), q.event_name, unsent_lines(plan),
                       rule);
    // On a phone hotspot every megabyte counts: the photographer hears how many before Yes.
    if (q.metered) {
        text += QStringLiteral("\n\nThis connection is metered (phone hotspot?): %1, %2 to send.")
                    .arg(count_text(static_cast<long long>(counts.to_send), "photo", "photos"),
                         qs(size_text(bytes_to_send(plan, q.delivered))));
    }
    if (q.live) {
        text += QStringLiteral(
            "\n\nNew photos in the folder are delivered as they arrive, until you press Stop.");
    }
    return text;
}

QString run_started_line(const QString& heading, const SendCounts& counts, const QString& source,
                         long long workers) {
    return QStringLiteral("%1 — %2 from %3 (up to %4 at a time)")
        .arg(heading, photos_text(counts, "photo", "photos"), source,
             count_text(workers, "photo", "photos"));
}

}  // namespace kestrova::app
