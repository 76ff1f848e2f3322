// The Photos card: the source of a run's photos and their count.
#include "app/photos_card.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/assignment_card.h"
#include "app/counts_text.h"
#include "app/elided_label.h"
#include "app/folder_chooser.h"
#include "app/form_widgets.h"
#include "app/path_text.h"
#include "app/status_log.h"
#include "app/task_runner.h"
#include "uploader/service/event_service.h"

namespace kestrova::app {

namespace {

const QString SCAN_FAILED = QStringLiteral("The Google Drive scan failed. Scan the folder again.");
const QString COUNTING = QStringLiteral("Counting…");

QString image_files_found(std::size_t count) {
    return count_text(static_cast<long long>(count), "image file", "image files") +
           QStringLiteral(" found");
}

QString drive_count_text(const std::string& folder_name, std::size_t count) {
    return QStringLiteral("Google Drive \"%1\": %2 (including subfolders)")
        .arg(qs(folder_name), image_files_found(count));
}

}  // namespace

PhotosCard::PhotosCard(AssignmentCard& card, TaskRunner& tasks, StatusLog& status_log,
                       const FolderChooser& folders, std::shared_ptr<UiChannel> channel,
                       const AppOptions& options)
    : card_(card),
      tasks_(tasks),
      status_log_(status_log),
      folders_(folders),
      options_(options),
      accounts_(options.prefs_file.parent_path() / "drive_account.json"),
      count_(std::move(channel)) {
    folder_card_ = new QGroupBox(QStringLiteral("Photos"));
    folder_card_->setObjectName(QStringLiteral("folder_card"));
    auto* card_layout = new QVBoxLayout(folder_card_);
    card_layout->setContentsMargins(12, 12, 12, 12);
    card_layout->setSpacing(0);
    QFrame* source_row = make_frame(folder_card_);
    auto* source_layout = new QHBoxLayout(source_row);
    source_layout->setContentsMargins(0, 0, 0, 0);
    source_layout->setSpacing(0);
    source_layout->addWidget(make_label(QStringLiteral("Source"), source_row));
    source_layout->addSpacing(8);
    upload_source_combo_ = new QComboBox(source_row);
    upload_source_combo_->setObjectName(QStringLiteral("upload_source_combo"));
    upload_source_combo_->addItem(QStringLiteral("This PC"), QLatin1String(THIS_PC_SOURCE));
    upload_source_combo_->addItem(QStringLiteral("Google Drive"),
                                  QLatin1String(GOOGLE_DRIVE_SOURCE));
    upload_source_combo_->setEditable(false);
    upload_source_combo_->setMinimumContentsLength(16);
    upload_source_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(upload_source_combo_, &QComboBox::activated, this,
            [this] { _sync_upload_source_ui(); });
    source_layout->addWidget(upload_source_combo_);
    source_layout->addStretch(1);
    card_layout->addWidget(source_row);

    // Both source rows keep their own place between the Source row and the count line; only the
    // selected one is shown. Their top margin is the 8 px above them, so it hides with them.
    _build_local_row();
    card_layout->addWidget(upload_local_frame_);
    _build_drive_row();
    card_layout->addWidget(upload_drive_frame_);

    // Names and picks, for every source.
    card_layout->addSpacing(8);
    QFrame* choice_row = make_frame(folder_card_);
    auto* choice_layout = new QHBoxLayout(choice_row);
    choice_layout->setContentsMargins(0, 0, 0, 0);
    choice_layout->setSpacing(0);
    choice_ = std::make_unique<PhotoChoice>(choice_row,
                                            options.prefs_file.parent_path() / "photo_choice.json");
    choice_layout->addWidget(make_label(QStringLiteral("Names"), choice_row));
    choice_layout->addSpacing(8);
    choice_layout->addWidget(choice_->names_combo());
    choice_layout->addSpacing(16);
    choice_layout->addWidget(make_label(QStringLiteral("Send"), choice_row));
    choice_layout->addSpacing(8);
    choice_layout->addWidget(choice_->send_combo());
    choice_layout->addStretch(1);
    card_layout->addWidget(choice_row);

    card_layout->addSpacing(8);
    file_count_label_ = new ElidedLabel(QString(), folder_card_, Qt::ElideMiddle);
    file_count_label_->setProperty("style", "Muted.TLabel");
    file_count_label_->setObjectName(QStringLiteral("file_count_label"));
    card_layout->addWidget(file_count_label_);
}

void PhotosCard::_build_local_row() {
    upload_local_frame_ = make_frame(folder_card_);
    upload_local_frame_->setObjectName(QStringLiteral("upload_local_frame"));
    auto* local_rows = new QVBoxLayout(upload_local_frame_);
    local_rows->setContentsMargins(0, 8, 0, 0);
    local_rows->setSpacing(6);
    QFrame* choose_row = make_frame(upload_local_frame_);
    auto* local_layout = new QHBoxLayout(choose_row);
    local_layout->setContentsMargins(0, 0, 0, 0);
    local_layout->setSpacing(0);
    QPushButton* choose_btn =
        make_button(QStringLiteral("Choose folder…"), choose_row, "choose_folder_btn");
    connect(choose_btn, &QPushButton::clicked, this, [this] { choose_folder(); });
    local_layout->addWidget(choose_btn);
    recent_btn_ = new QToolButton(choose_row);
    recent_btn_->setObjectName(QStringLiteral("recent_folders_btn"));
    recent_btn_->setText(QStringLiteral("Recent"));
    recent_btn_->setToolTip(QStringLiteral("Folders used for this event"));
    recent_btn_->setPopupMode(QToolButton::InstantPopup);
    recent_menu_ = new QMenu(recent_btn_);
    recent_menu_->setObjectName(QStringLiteral("recent_folders_menu"));
    connect(recent_menu_, &QMenu::aboutToShow, this, [this] { _fill_recent_menu(); });
    recent_btn_->setMenu(recent_menu_);
    local_layout->addSpacing(4);
    local_layout->addWidget(recent_btn_);
    local_layout->addSpacing(12);
    folder_label_ =
        new ElidedLabel(QStringLiteral("No folder selected"), choose_row, Qt::ElideMiddle);
    folder_label_->setObjectName(QStringLiteral("folder_label"));
    local_layout->addWidget(folder_label_, 1);
    local_layout->addStretch(0);
    local_rows->addWidget(choose_row);
    live_check_ = new QCheckBox(QStringLiteral("Keep delivering new photos"), upload_local_frame_);
    live_check_->setObjectName(QStringLiteral("live_check"));
    live_check_->setToolTip(
        QStringLiteral("After the photos already there, each new photo in the folder is "
                       "delivered as soon as it is completely written, until you press Stop."));
    local_rows->addWidget(live_check_);
}

void PhotosCard::_build_drive_row() {
    upload_drive_frame_ = make_frame(folder_card_);
    upload_drive_frame_->setObjectName(QStringLiteral("upload_drive_frame"));
    auto* drive_layout = new QVBoxLayout(upload_drive_frame_);
    drive_layout->setContentsMargins(0, 8, 0, 0);
    drive_layout->setSpacing(0);
    QLabel* hint = make_label(QStringLiteral("Share the Google Drive folder as Viewer with the "
                                             "system account, then paste the folder URL."),
                              upload_drive_frame_, "Muted.TLabel");
    set_wrap_length(hint, 760);
    drive_layout->addWidget(hint);
    // The account to share with, once any scan has named it, with a button that copies it.
    account_row_ = make_frame(upload_drive_frame_);
    account_row_->setObjectName(QStringLiteral("account_row"));
    auto* account_layout = new QHBoxLayout(account_row_);
    account_layout->setContentsMargins(0, 6, 0, 0);
    account_layout->setSpacing(8);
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
    _show_service_account(accounts_.account());
    drive_layout->addSpacing(6);
    QFrame* drive_row = make_frame(upload_drive_frame_);
    auto* drive_row_layout = new QHBoxLayout(drive_row);
    drive_row_layout->setContentsMargins(0, 0, 0, 0);
    drive_row_layout->setSpacing(0);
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

bool PhotosCard::_using_drive() const {
    return upload_source_combo_->currentData().toString() == QLatin1String(GOOGLE_DRIVE_SOURCE);
}

bool PhotosCard::has_source() const {
    if (_using_drive()) return !state_.drive_images.empty();
    return state_.folder_path.has_value();
}

void PhotosCard::_count_folder(const std::filesystem::path& folder, const QString& heading) {
    // The count line belongs to the source shown: a This PC count never overwrites Drive's line.
    if (!_using_drive()) file_count_label_->set_full_text(COUNTING);
    count_.start(folder, [this, heading, shown = qstring_from_path(folder)](std::size_t count) {
        if (!_using_drive()) file_count_label_->set_full_text(image_files_found(count));
        if (!heading.isEmpty()) {
            status_log_._append_log(
                QStringLiteral("%1: %2 (%3 images)").arg(heading, shown).arg(count));
        }
    });
}

void PhotosCard::choose_folder() {
    const auto chosen = folders_.choose(QStringLiteral("Select photo folder"), "photos");
    if (!chosen) return;
    _use_folder(path_from_qstring(*chosen));
}

void PhotosCard::_use_folder(const std::filesystem::path& folder) {
    const bool another = state_.folder_path != folder;
    state_.folder_path = folder;
    const QString shown = qstring_from_path(folder);
    folder_label_->set_full_text(shown);
    _count_folder(folder, QStringLiteral("Selected folder"));
    if (another) emit photos_replaced();
    folders_.memory().remember("photos", shown);
    // Only a confirmed event's code: a half-typed one would fill the memory with strays.
    if (card_.assignment()) folders_.memory().remember_recent(card_.event_code(), shown);
    emit source_changed();
    if (!card_.assignment() && card_._assignment_fields_ready()) card_.validate_assignment(true);
}

void PhotosCard::_select_this_pc() {
    if (!_using_drive()) return;
    upload_source_combo_->setCurrentIndex(
        upload_source_combo_->findData(QLatin1String(THIS_PC_SOURCE)));
    upload_drive_frame_->hide();
    upload_local_frame_->show();
}

bool PhotosCard::use_dropped(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const std::filesystem::path dropped = path_from_qstring(url.toLocalFile());
        std::error_code unknown;
        std::filesystem::path folder;
        if (std::filesystem::is_directory(dropped, unknown)) {
            folder = dropped;
        } else if (std::filesystem::is_regular_file(dropped, unknown)) {
            folder = dropped.parent_path();  // a photo stands for the folder it is in
        } else {
            continue;
        }
        _select_this_pc();
        _use_folder(folder);
        return true;
    }
    return false;
}

void PhotosCard::restore_folder() {
    const QString code = card_.event_code();
    if (code.isEmpty() || state_.folder_path) return;
    const std::vector<QString> recent = folders_.memory().recent_folders(code);
    if (recent.empty()) return;
    const std::filesystem::path folder = path_from_qstring(recent.front());
    std::error_code unknown;
    if (!std::filesystem::is_directory(folder, unknown)) return;
    state_.folder_path = folder;
    folder_label_->set_full_text(qstring_from_path(folder));
    _count_folder(folder, QStringLiteral("Folder from last time"));
    emit photos_replaced();
    emit source_changed();
}

void PhotosCard::show_folder(const std::filesystem::path& folder) {
    _select_this_pc();
    state_.folder_path = folder;
    folder_label_->set_full_text(qstring_from_path(folder));
    _count_folder(folder, {});
    emit source_changed();
}

void PhotosCard::show_live_count(long long count) {
    if (!_using_drive() && !count_.counting()) {
        file_count_label_->set_full_text(image_files_found(static_cast<std::size_t>(count)));
    }
}

void PhotosCard::_fill_recent_menu() {
    recent_menu_->clear();
    for (const QString& folder : folders_.memory().recent_folders(card_.event_code())) {
        std::error_code unknown;
        if (!std::filesystem::is_directory(path_from_qstring(folder), unknown)) continue;
        connect(recent_menu_->addAction(folder), &QAction::triggered, this,
                [this, folder] { _use_folder(path_from_qstring(folder)); });
    }
    if (recent_menu_->isEmpty()) {
        recent_menu_->addAction(QStringLiteral("No recent folders for this event"))
            ->setEnabled(false);
    }
}

void PhotosCard::_sync_upload_source_ui() {
    // Both rows sit in fixed places between the Source row and the count line; showing one and
    // hiding the other keeps that order whichever way the switch goes.
    if (_using_drive()) {
        upload_local_frame_->hide();
        upload_drive_frame_->show();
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
            _count_folder(*state_.folder_path, {});
        } else {
            file_count_label_->set_full_text(QString());
        }
    }
    emit source_changed();
}

void PhotosCard::scan_drive_folder() {
    if (tasks_._is_busy()) {
        options_.dialogs->info(QStringLiteral("Busy"),
                               QStringLiteral("A task is already running."));
        return;
    }
    if (!card_.assignment()) {
        if (card_._assignment_fields_ready()) {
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
                 state_.drive_images.clear();
                 state_.drive_folder_name.clear();
                 state_.drive_scan_failed = true;
                 if (_using_drive()) file_count_label_->set_full_text(SCAN_FAILED);
             },
         .state = QStringLiteral("Scanning")},
        [cancel_check = tasks_.cancel_reader(), code = card_.event_code().toStdString(),
         email = card_.email().toStdString(), folder_url = url.toStdString()] {
            const nlohmann::json result = uploader::scan_drive_folder(code, email, folder_url);
            // A scan cancelled while the service worked is dropped, whatever it answered.
            return cancel_check() ? std::nullopt : std::optional(uploader::read_drive_scan(result));
        },
        [this](const std::optional<uploader::DriveScan>& scan) {
            if (scan) {
                _finish_drive_scan(*scan);
            } else {
                _finish_drive_cancelled();
            }
        });
}

void PhotosCard::_show_service_account(const QString& account) {
    state_.service_account = account;
    // Before any scan has named the account, the row says how to learn it.
    account_label_->setText(
        account.isEmpty() ? QStringLiteral("Scan once: the address to share with appears here")
                          : QStringLiteral("System account: ") + account);
    copy_btn_->setVisible(!account.isEmpty());
}

void PhotosCard::_finish_drive_scan(const uploader::DriveScan& scan) {
    if (!scan.service_account_email.empty() &&
        qs(scan.service_account_email) != state_.service_account) {
        _show_service_account(qs(scan.service_account_email));
        accounts_.remember(state_.service_account);
    }
    state_.drive_folder_name = scan.folder_name;
    state_.drive_images = scan.images;
    state_.drive_scan_failed = false;
    emit photos_replaced();
    const std::string& account = scan.service_account_email;
    const QString account_part =
        account.empty() ? QString() : QStringLiteral(" System account: %1.").arg(qs(account));
    const QString folder_name = qs(state_.drive_folder_name);
    const std::size_t count = state_.drive_images.size();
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

void PhotosCard::_finish_drive_cancelled() {
    status_log_._set_status(QStringLiteral("Google Drive scan cancelled."));
    status_log_._append_log(QStringLiteral("Google Drive scan cancelled."));
    emit source_changed();
}

}  // namespace kestrova::app
