// The runs that start from a receipt: sending again what a run did not deliver, and resuming a
// delivery whose run was cut off.
#include <QLineEdit>

#include "app/assignment_card.h"
#include "app/path_text.h"
#include "app/photo_list.h"
#include "app/photos_card.h"
#include "app/run_controller.h"
#include "app/status_log.h"
#include "app/task_runner.h"
#include "uploader/receipts/receipt.h"
#include "uploader/receipts/retry_failed.h"
#include "uploader/run/folder_upload.h"

namespace kestrova::app {

// Receipts are kept under the directory that holds the preferences file. _start_run writes a run's
// receipt to this same path, which is how offer_resume finds one that a cut-off run left behind.
std::filesystem::path RunController::receipts_dir() const {
    return uploader::receipts_dir(options_.prefs_file.parent_path());
}

// Plans from the last receipt instead of listing the folder. After a run started here,
// _on_complete keeps last_receipt as it was, so repeated calls begin from the same full receipt
// and rely on the list to drop what has arrived since.
void RunController::send_failed_again() {
    if (tasks_._is_busy()) {
        options_.dialogs->info(QStringLiteral("Busy"),
                               QStringLiteral("A task is already running."));
        return;
    }
    const QString title = QStringLiteral("Send again");
    // Also empty after _forget_shown_run, when the photos were replaced or another event was
    // confirmed.
    if (state_.last_receipt.empty()) {
        options_.dialogs->warning(title, QStringLiteral("No run has ended here yet."));
        return;
    }
    uploader::UploadPlan plan;
    std::string event_code;
    try {
        const uploader::Receipt receipt = uploader::read_receipt(state_.last_receipt);
        if (uploader::failed_in(receipt) == 0) {
            options_.dialogs->info(
                title, QStringLiteral("Nothing to send again: no photo of the last run failed or "
                                      "went unsent."));
            return;
        }
        plan = uploader::plan_failed_again(receipt, photos_.choice().plan_options());
        event_code = receipt.head.event_code;
        // The list has each photo's latest state: one sent again since the receipt was written
        // is left out, and so is a damaged file still as it was, which would only fail again.
        const PhotoListModel& list = photo_list_.model();
        // With 5 failures in the receipt, of which 3 have arrived since and 1 is a damaged file
        // left unchanged, 1 photo stays in the plan.
        std::erase_if(plan.photos, [&](const uploader::PlannedPhoto& photo) {
            return !list.offers_again(photo.name);
        });
        // An empty plan has two causes, told apart by the damaged files: with none, everything has
        // arrived; otherwise the next check asks for new copies.
        if (plan.photos.empty() && list.damaged_unchanged().empty()) {
            options_.dialogs->info(
                title, QStringLiteral("Nothing to send again: no photo of the last run failed or "
                                      "went unsent."));
            return;
        }
        if (plan.photos.empty()) {
            options_.dialogs->info(
                title, QStringLiteral("Nothing to send again: the photos that failed are damaged "
                                      "or not photos. Copy them again from the card, then send "
                                      "again."));
            return;
        }
    } catch (const std::exception& error) {
        options_.dialogs->warning(title, QString::fromStdString(error.what()));
        return;
    }
    // _start_run dereferences the assignment and delivers to the card's event, so both must be
    // settled here.
    if (!card_.assignment() || card_.event_code().toStdString() != event_code) {
        options_.dialogs->warning(
            title, QStringLiteral("Validate the assignment of event %1 first, then send again.")
                       .arg(qs(event_code)));
        return;
    }
    // The last argument keeps the list's rows and updates them, instead of starting a new list.
    _start_run(std::move(plan), false, QStringLiteral("Sending again"), true);
}

void RunController::offer_resume() {
    const std::optional<uploader::Receipt> receipt = uploader::interrupted_receipt(receipts_dir());
    if (!receipt) return;
    // Offered once, whatever the answer.
    uploader::mark_resume_offered(receipt->file);
    const uploader::ReceiptHead& head = receipt->head;
    const QString folder = qstring_from_path(head.folder);
    QString left;
    try {
        left = QStringLiteral(" ") +
               qs(uploader::not_sent_before_stop(uploader::failed_in(*receipt))) +
               QStringLiteral(".");
    } catch (const std::exception&) {
        // The folder cannot be listed now: the question goes without the count.
    }
    // One arg call with all five texts replaces them in a single pass, so a folder or event name
    // containing "%1" is not expanded again.
    const QString question =
        QStringLiteral(
            "The delivery of %1 to \"%2\" (event %3), started %4, did not finish.%5\n\n"
            "Resume it now? Photos that already arrived are skipped.")
            .arg(folder, qs(head.event_name), qs(head.event_code), qs(head.started), left);
    if (!options_.dialogs->ask_yes_no(QStringLiteral("Resume delivery"), question,
                                      Dialogs::DefaultAnswer::yes)) {
        return;
    }
    photos_.show_folder(head.folder);
    status_log_._append_log(
        QStringLiteral("Resuming the delivery of %1 to \"%2\"").arg(folder, qs(head.event_name)));
    // Set before any validation starts, because the handler of assignment_confirmed looks here for
    // the folder to resume.
    state_.resume_folder = head.folder;
    if (card_.event_code() != qs(head.event_code) || card_.email() != qs(head.email)) {
        card_.event_code_entry()->setText(qs(head.event_code));
        card_.email_entry()->setText(qs(head.email));
    }
    // Without an assignment the folder stays pending: the validation started here, or a later one
    // by the user, resumes it once confirmed.
    if (card_.assignment()) {
        _resume_if_pending();
    } else if (card_._assignment_fields_ready()) {
        card_.validate_assignment(true);
    }
}

// Runs after every confirmed assignment, and does nothing unless a folder is pending. The
// constructor connects it last, so delivered_names is already refilled for the new assignment.
void RunController::_resume_if_pending() {
    if (!state_.resume_folder || tasks_._is_busy()) return;
    const std::filesystem::path folder = std::move(*state_.resume_folder);
    // Moving the path out leaves the optional engaged; without the reset, the next confirmation
    // would start the delivery again.
    state_.resume_folder.reset();
    uploader::UploadPlan plan;
    try {
        plan = uploader::plan_folder(folder, photos_.choice().plan_options());
    } catch (const std::exception&) {
    }
    // A folder that could not be listed also ends here, with its plan still empty.
    if (plan.photos.empty()) {
        options_.dialogs->warning(QStringLiteral("Upload"),
                                  QString::fromUtf8(uploader::NO_IMAGE_FILES_IN_FOLDER));
        return;
    }
    _start_run(std::move(plan), false, QStringLiteral("Resuming delivery"));
}

}  // namespace kestrova::app
