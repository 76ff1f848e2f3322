/*
 * Turns a receipt back into an upload plan for the photos that still need sending, and counts
 * them. Normally the last row of each photo decides: those rows pick photos out of a fresh listing
 * of the folder, and names the listing no longer holds are added as gone. An unfinished run of a
 * local folder is planned whole instead, and the count then leaves out what the receipt shows as
 * arrived.
 */
#include "uploader/receipts/retry_failed.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/unicode_forms.h"
#include "text/utf8_path.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

constexpr char GONE[] = "No longer on this computer: moved or deleted since the run";

bool to_send_again(const ReceiptRow& row) {
    return row.outcome == RECEIPT_FAILED || row.outcome == RECEIPT_NOT_SENT;
}

// An unfinished Drive run has no folder to list, so it is not counted as stopped early here and
// failed_in falls back to its rows.
bool stopped_early(const Receipt& receipt) {
    return !receipt.head.finished && !receipt.head.folder.empty();
}

}  // namespace

std::size_t failed_in(const Receipt& receipt, Platform platform) {
    std::size_t count = 0;
    if (!stopped_early(receipt)) {
        for (const ReceiptRow& row : receipt.outcomes()) count += to_send_again(row) ? 1 : 0;
        return count;
    }
    // The rows of a cut-off run miss the photos it never reached, so the count comes from the
    // folder: with 10 photos planned to send, 7 of them in arrived, the result is 3. Photos the
    // plan refuses are not counted.
    std::set<std::string> arrived;
    for (const ReceiptRow& row : receipt.outcomes()) {
        if (!to_send_again(row)) arrived.insert(row.relative_path);
    }
    for (const PlannedPhoto& photo : plan_failed_again(receipt, {}, platform).photos) {
        if (photo.decision == PlanDecision::send && !arrived.contains(photo.name)) ++count;
    }
    return count;
}

std::string not_sent_before_stop(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " photo was" : " photos were") +
           " not sent before the run stopped";
}

UploadPlan plan_failed_again(const Receipt& receipt, const PlanOptions& options,
                             Platform platform) {
    const fs::path& folder = receipt.head.folder;
    if (folder.empty()) {
        throw std::runtime_error(
            "That run imported a Google Drive folder, whose photos are not on this computer: "
            "import the Drive folder again to send the ones that did not arrive.");
    }
    if (stopped_early(receipt)) {
        UploadPlan whole = plan_folder(folder, options, platform);
        if (!receipt.head.source.empty()) whole.source = receipt.head.source;
        return whole;
    }
    std::vector<std::string> names;
    for (const ReceiptRow& row : receipt.outcomes()) {
        if (to_send_again(row)) names.push_back(row.relative_path);
    }
    // The set answers lookups, while names keeps the receipt's order for the gone photos added at
    // the end.
    const std::set<std::string> wanted(names.begin(), names.end());
    const std::string separator = platform == Platform::windows ? "\\" : "/";
    // The folder is listed again, so each photo is the file as it is now and the same-name rule
    // decides as it did for the whole folder: a photo refused for another's name stays refused.
    PlanOptions naming = options;
    // With the picks cleared, the receipt's rows alone choose; a photo filtered out here would be
    // reported below as gone.
    naming.picks = {};
    UploadPlan listed = plan_folder(folder, naming, platform);
    UploadPlan plan;
    plan.source = receipt.head.source.empty() ? utf8_of(folder) : receipt.head.source;
    plan.folder = folder;
    plan.options = naming;
    std::set<std::string> found;
    for (PlannedPhoto& photo : listed.photos) {
        std::string match;
        if (wanted.contains(photo.name)) {
            match = photo.name;
        } else {
            // A photo of a folder that could not be listed then.
            for (std::size_t cut = photo.name.rfind(separator); cut != std::string::npos && cut > 0;
                 cut = photo.name.rfind(separator, cut - 1)) {
                if (wanted.contains(photo.name.substr(0, cut))) {
                    match = photo.name.substr(0, cut);
                    break;
                }
            }
        }
        if (match.empty()) continue;
        // Records the receipt's name, not the photo's, so a folder row counts as found once one
        // photo under it is listed.
        found.insert(match);
        plan.photos.push_back(std::move(photo));
    }
    // What is left matched nothing in the listing; it joins the plan as gone, so it is still
    // accounted for.
    for (const std::string& name : names) {
        if (found.contains(name)) continue;
        PlannedPhoto photo;
        photo.name = name;
        photo.path = folder / path_from_utf8(name);
        photo.file_name = nfc(utf8_of(photo.path.filename()));
        photo.decision = PlanDecision::gone;
        photo.reason = GONE;
        plan.photos.push_back(std::move(photo));
    }
    return plan;
}

}  // namespace kestrova::uploader
