/*
 * Builds a plan straight from a receipt's rows, in the order outcomes() gives them, and counts the
 * rows that would go into it. Each row whose last outcome is failed or not sent is looked up on
 * disk: a folder is expanded into its present photos, a file is planned as it is, and anything
 * else is kept in its place as gone.
 */
#include "uploader/retry_failed.h"

#include <stdexcept>
#include <system_error>

#include "platform/unicode_forms.h"
#include "text/utf8_path.h"
#include "uploader/folder_upload.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

constexpr char GONE[] = "No longer on this computer: moved or deleted since the run";

bool to_send_again(const ReceiptRow& row) {
    return row.outcome == RECEIPT_FAILED || row.outcome == RECEIPT_NOT_SENT;
}

}  // namespace

std::size_t failed_in(const Receipt& receipt) {
    std::size_t count = 0;
    for (const ReceiptRow& row : receipt.outcomes()) count += to_send_again(row) ? 1 : 0;
    return count;
}

UploadPlan plan_failed_again(const Receipt& receipt, Platform platform) {
    const fs::path& folder = receipt.head.folder;
    // Checked before any path is built, since joining a name to an empty folder would give a path
    // relative to the working directory.
    if (folder.empty()) {
        throw std::runtime_error(
            "That run imported a Google Drive folder, whose photos are not on this computer: "
            "import the Drive folder again to send the ones that did not arrive.");
    }
    UploadPlan plan;
    plan.source = receipt.head.source.empty() ? utf8_of(folder) : receipt.head.source;
    plan.folder = folder;
    for (const ReceiptRow& row : receipt.outcomes()) {
        if (!to_send_again(row)) continue;
        const fs::path path = folder / path_from_utf8(row.relative_path);
        // With an error code, a missing or unreadable path makes these checks answer false instead
        // of throwing, so one lost photo does not end the whole plan.
        std::error_code error;
        if (fs::is_directory(path, error)) {
            // A folder that could not be listed: its photos, as they are now.
            for (PlannedPhoto& photo : plan_folder(path, platform).photos) {
                // The name is worked out from the receipt's folder, not from the subfolder just
                // listed, so it has the same base as the other rows' names. It must be set before
                // the photo is moved into the plan.
                photo.name = _relative_name(photo.path, folder, platform);
                plan.photos.push_back(std::move(photo));
            }
            continue;
        }
        PlannedPhoto photo;
        photo.name = row.relative_path;
        photo.path = path;
        // Sent in NFC, the form the already-uploaded check compares (photo_name_key).
        photo.file_name = nfc(utf8_of(path.filename()));
        if (!fs::is_regular_file(path, error)) {
            photo.decision = PlanDecision::gone;
            photo.reason = GONE;
        }
        plan.photos.push_back(std::move(photo));
    }
    return plan;
}

}  // namespace kestrova::uploader
