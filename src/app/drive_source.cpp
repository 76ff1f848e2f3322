// The Photos card's Google Drive source: its row, the scan, the account to share with, and the
// switch between the two sources with the count line each leaves.
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/assignment_card.h"
#include "app/counts_text.h"
#include "app/elided_label.h"
#include "app/form_widgets.h"
#include "app/path_text.h"
#include "app/photos_card.h"
#include "app/status_log.h"
#include "app/task_runner.h"
#include "uploader/service/event_service.h"

namespace kestrova::app {

namespace {

// Shared by the failure handler and the source switch, so the count line reads the same when the
// photographer leaves the Drive source and comes back.
const QString SCAN_FAILED = QStringLiteral("The Google Drive scan failed. Scan the folder again.");

// A folder "Wedding" with 39 images gives: Google Drive "Wedding": 39 image files found (including
// subfolders). Both values go into one arg() call, so a "%2" inside a folder name is not taken for
// a placeholder.
QString drive_count_text(const std::string& folder_name, std::size_t count) {
    return QStringLiteral("Google Drive \"%1\": %2 (including subfolders)")
        .arg(qs(folder_name), image_files_found(count));
}

}  // namespace

// Builds the Drive source's widgets once, from top to bottom: the hint, the account row, then the
// URL field with its scan button. The frame ends up hidden, and _sync_upload_source_ui decides
// when it is shown.
void PhotosCard::_build_drive_row() {
    upload_drive_frame_ = make_frame(folder_card_);
    upload_drive_frame_->setObjectName(QStringLiteral("upload_drive_frame"));
    auto* drive_layout = column_layout(upload_drive_frame_, 0, QMargins(0, 8, 0, 0));
    QLabel* hint = make_label(QStringLiteral("Share the Google Drive folder as Viewer with the "
                                             "system account, then paste the folder URL."),
                              upload_drive_frame_, "Muted.TLabel");
    set_wrap_length(hint, 760);
    drive_layout->addWidget(hint);
    // The account to share with, once any scan has named it, with a button that copies it.
    account_row_ = make_frame(upload_drive_frame_);
    account_row_->setObjectName(QStringLiteral("account_row"));
    auto* account_layout = row_layout(account_row_, 8, QMargins(0, 6, 0, 0));
    account_label_ = new QLabel(account_row_);
    account_label_->setObjectName(QStringLiteral("account_label"));
    account_label_->setTextFormat(Qt::PlainText);
    account_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copy_btn_ = make_button(QStringLiteral("Copy address"), account_row_, "copy_account_btn");
    connect(copy_btn_, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(state_.service_account); });
    account_layout->addWidget(account_label_);
    account_layout->addWidget(copy_btn_);
    account_layout->addStretch(1);
    drive_layout->addWidget(account_row_);
    // Must come after the label and the copy button are made, because it sets both. It starts the
    // row with the address remembered from an earlier scan, or with the hint when there is none.
    _show_service_account(accounts_.account());
    drive_layout->addSpacing(6);
    QFrame* drive_row = make_frame(upload_drive_frame_);
    auto* drive_row_layout = row_layout(drive_row);
    drive_url_entry_ = new QLineEdit(drive_row);
    drive_url_entry_->setObjectName(QStringLiteral("drive_url_entry"));
    QPushButton* scan_btn = make_button(QStringLiteral("Scan Drive folder"), drive_row, "scan_btn");
    connect(scan_btn, &QPushButton::clicked, this, [this] { scan_drive_folder(); });
    connect(drive_url_entry_, &QLineEdit::returnPressed, this, [this] { scan_drive_folder(); });
    drive_row_layout->addWidget(drive_url_entry_, 1);
    drive_row_layout->addSpacing(8);
    drive_row_layout->addWidget(scan_btn);
    drive_layout->addWidget(drive_row);
    upload_drive_frame_->hide();
}

void PhotosCard::_sync_upload_source_ui() {
    // Both rows sit in fixed places between the Source row and the count line; showing one and
    // hiding the other keeps that order whichever way the switch goes.
    if (_using_drive()) {
        upload_local_frame_->hide();
        upload_drive_frame_->show();
        // Images from a scan win over the failure text, and the prompt to scan is left for when
        // there are neither. A scan that found no images therefore shows the prompt again after a
        // switch away and back.
        file_count_label_->set_full_text(
            !state_.drive_images.empty()
                ? drive_count_text(state_.drive_folder_name, state_.drive_images.size())
            : state_.drive_scan_failed
                ? SCAN_FAILED
                : QStringLiteral("Paste a Google Drive folder URL and scan it first."));
    } else {
        upload_drive_frame_->hide();
        upload_local_frame_->show();
        if (state_.folder_path) {
            // The local count is made afresh on each switch, while the Drive count comes from the
            // kept scan result.
            _count_folder(*state_.folder_path, {});
        } else {
            file_count_label_->set_full_text(QString());
        }
    }
    emit source_changed();
}

// Checks what a scan needs in order (no running task, a validated assignment, a URL) and returns
// at the first one missing. After that it hands the task runner the work, a failure handler and a
// finish handler.
void PhotosCard::scan_drive_folder() {
    if (tasks_._is_busy()) {
        options_.dialogs->info(QStringLiteral("Busy"),
                               QStringLiteral("A task is already running."));
        return;
    }
    if (!card_.assignment()) {
        if (card_._assignment_fields_ready()) {
            // Starts the validation and returns without queuing the scan, so the photographer has
            // to press the button again once the assignment is valid.
            card_.validate_assignment(true);
            status_log_._set_status(
                QStringLiteral("Validating assignment — scan again when ready."));
        } else {
            options_.dialogs->warning(QStringLiteral("Google Drive"),
                                      QStringLiteral("Validate your event code and email first."));
        }
        return;
    }
    const QString url = drive_url_entry_->text().trimmed();
    if (url.isEmpty()) {
        options_.dialogs->warning(QStringLiteral("Google Drive"),
                                  QStringLiteral("Paste a Google Drive folder URL first."));
        return;
    }
    const QString scanning = QStringLiteral("Scanning Google Drive folder…");
    tasks_.start_task(
        {.status = scanning,
         .log_line = scanning,
         .running = QStringLiteral("A Google Drive scan"),
         .failure_title = QStringLiteral("Google Drive scan failed"),
         // A failed scan leaves no result behind, so Start upload cannot import a folder that
         // the photographer may have meant to replace.
         .on_failure =
             [this] {
                 // The flag is kept besides the cleared list because an empty list alone would
                 // read as "not scanned yet" in _sync_upload_source_ui.
                 state_.drive_images.clear();
                 state_.drive_folder_name.clear();
                 state_.drive_scan_failed = true;
                 // With the local source chosen, the count line belongs to its folder and is left
                 // alone; the flag brings the failure text up on the next switch to Drive.
                 if (_using_drive()) file_count_label_->set_full_text(SCAN_FAILED);
             },
         .state = QStringLiteral("Scanning")},
        [cancel_check = tasks_.cancel_reader(), code = card_.event_code().toStdString(),
         email = card_.email().toStdString(), folder_url = url.toStdString()] {
            // The work uses only copies of the code, email and URL captured at the start, not the
            // card, so editing the fields during a scan does not change what is scanned.
            const nlohmann::json result = uploader::scan_drive_folder(code, email, folder_url);
            // A scan cancelled while the service worked is dropped, whatever it answered.
            return cancel_check() ? std::nullopt : std::optional(uploader::read_drive_scan(result));
        },
        [this](const std::optional<uploader::DriveScan>& scan) {
            // An empty optional means the scan was cancelled; a failed one goes to on_failure
            // instead.
            if (scan) {
                _finish_drive_scan(*scan);
            } else {
                _finish_drive_cancelled();
            }
        });
}

// Updates the state and the row together but does not write the address to disk;
// _finish_drive_scan does that for a new one. An empty address hides the copy button, as there is
// nothing to copy.
void PhotosCard::_show_service_account(const QString& account) {
    state_.service_account = account;
    // Before any scan has named the account, the row says how to learn it.
    account_label_->setText(
        account.isEmpty() ? QStringLiteral("Scan once: the address to share with appears here")
                          : QStringLiteral("System account: ") + account);
    copy_btn_->setVisible(!account.isEmpty());
}

void PhotosCard::_finish_drive_scan(const uploader::DriveScan& scan) {
    // A scan that names no account keeps the address already known, and an unchanged one is not
    // written again.
    if (!scan.service_account_email.empty() &&
        qs(scan.service_account_email) != state_.service_account) {
        _show_service_account(qs(scan.service_account_email));
        accounts_.remember(state_.service_account);
    }
    state_.drive_folder_name = scan.folder_name;
    state_.drive_images = scan.images;
    state_.drive_scan_failed = false;
    // Emitted after the folder name, images and failure flag are all set, so a slot that reads the
    // state sees the new scan as a whole.
    emit photos_replaced();
    const std::string& account = scan.service_account_email;
    // Uses what this scan named, not the remembered address, so the message leaves the account out
    // when the service did not give it.
    const QString account_part =
        account.empty() ? QString() : QStringLiteral(" System account: %1.").arg(qs(account));
    const QString folder_name = qs(state_.drive_folder_name);
    const std::size_t count = state_.drive_images.size();
    // One image in "Wedding" reads: Scanned Google Drive folder "Wedding": 1 image including
    // subfolders. The account sentence follows when there is one. A scan with no images is still a
    // success and replaces the earlier result.
    const QString message =
        count > 0
            ? QStringLiteral("Scanned Google Drive folder \"%1\": %2 including subfolders.%3")
                  .arg(folder_name, count_text(static_cast<long long>(count), "image", "images"),
                       account_part)
            : QStringLiteral("Scanned Google Drive folder \"%1\": no image files found.%2")
                  .arg(folder_name, account_part);
    file_count_label_->set_full_text(drive_count_text(state_.drive_folder_name, count));
    status_log_._set_status(message);
    status_log_._append_log(message);
    emit source_changed();
}

// Leaves the images, folder name and failure flag as they were, so the result of an earlier scan
// stays in use. For the same reason photos_replaced is not emitted here.
void PhotosCard::_finish_drive_cancelled() {
    status_log_._set_status(QStringLiteral("Google Drive scan cancelled."));
    status_log_._append_log(QStringLiteral("Google Drive scan cancelled."));
    emit source_changed();
}

}  // namespace kestrova::app
