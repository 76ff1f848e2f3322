// The Upload tab: the Photos card (local folder or Google Drive folder), the Drive scan, and the
// upload run.
#include "app/upload_tab.h"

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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/assignment_card.h"
#include "app/counts_text.h"
#include "app/delivery_wait.h"
#include "app/drive_account_memory.h"
#include "app/elided_label.h"
#include "app/folder_chooser.h"
#include "app/form_widgets.h"
#include "app/path_text.h"
#include "app/status_log.h"
#include "app/task_runner.h"
#include "text/byte_sizes.h"
#include "uploader/plan/name_clashes.h"
#include "uploader/plan/size_rule.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/delivery.h"
#include "uploader/run/folder_watch.h"
#include "uploader/service/event_service.h"

namespace kestrova::app {

namespace {

const QString SCAN_FAILED = QStringLiteral("The Google Drive scan failed. Scan the folder again.");

QString drive_count_text(const std::string& folder_name, std::size_t count) {
    return QStringLiteral("Google Drive \"%1\": %2 (including subfolders)")
        .arg(qs(folder_name),
             count_text(static_cast<long long>(count), "image file", "image files") +
                 QStringLiteral(" found"));
}

// A folder's plan as the window makes it on the UI thread: a folder that cannot be listed holds
// no image files.
uploader::UploadPlan plan_images(const std::filesystem::path& folder) {
    try {
        return uploader::plan_folder(folder);
    } catch (const std::exception&) {
        return {};
    }
}

// The confirmation's warning about the photos that will not be sent: one line for each reason,
// nothing when every photo goes.
QString unsent_lines(const uploader::UploadPlan& plan) {
    using uploader::PlanDecision;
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
                "%1 files are not a photo type this program uploads and will not be sent.");
}

// How many photos of a plan the run will send, and how many the service already has by the names
// it is known to hold.
struct SendCounts {
    std::size_t to_send = 0;
    std::size_t delivered = 0;
};

SendCounts count_sends(const uploader::UploadPlan& plan, const std::set<std::string>& delivered) {
    uploader::UploadPlan marked = plan;
    uploader::mark_already_uploaded(marked, delivered);
    return {marked.count(uploader::PlanDecision::send),
            marked.count(uploader::PlanDecision::already_uploaded)};
}

// The bytes a plan's photos to send come to: the files' sizes, or the Drive entries' declared
// ones.
long long bytes_to_send(const uploader::UploadPlan& plan, const std::set<std::string>& delivered) {
    uploader::UploadPlan marked = plan;
    uploader::mark_already_uploaded(marked, delivered);
    long long bytes = 0;
    for (const uploader::PlannedPhoto& photo : marked.photos) {
        if (photo.decision != uploader::PlanDecision::send) continue;
        if (photo.path.empty()) {
            if (photo.entry < plan.drive_images.size()) {
                bytes += std::max(0LL, plan.drive_images[photo.entry].size);
            }
        } else {
            std::error_code unknown;
            const auto size = std::filesystem::file_size(photo.path, unknown);
            if (!unknown) bytes += static_cast<long long>(size);
        }
    }
    return bytes;
}

// "39 photos (1 already delivered)".
QString photos_text(const SendCounts& counts, const char* one, const char* many) {
    QString text = count_text(static_cast<long long>(counts.to_send), one, many);
    if (counts.delivered > 0) {
        text += QStringLiteral(" (%1 already delivered)").arg(counts.delivered);
    }
    return text;
}

// How long ago, as the live status line says it: "4 s", "3 min", "2 h 5 min".
QString ago_text(double seconds) {
    const long long whole = std::max(0LL, static_cast<long long>(seconds));
    if (whole < 60) return QStringLiteral("%1 s").arg(whole);
    if (whole < 3600) return QStringLiteral("%1 min").arg(whole / 60);
    return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole % 3600 / 60);
}

// The name a photo is sent under: the last part of the name its lines show.
std::string file_name_of(const std::string& shown) {
    const auto slash = shown.find_last_of("/\\");
    return slash == std::string::npos ? shown : shown.substr(slash + 1);
}

QString image_files_found(std::size_t count) {
    return count_text(static_cast<long long>(count), "image file", "image files") +
           QStringLiteral(" found");
}

}  // namespace

UploadTab::UploadTab(AssignmentCard& card, TaskRunner& tasks, StatusLog& status_log,
                     const FolderChooser& folders, const AppOptions& options)
    : card_(card),
      tasks_(tasks),
      status_log_(status_log),
      folders_(folders),
      options_(options),
      accounts_(options.prefs_file.parent_path() / "drive_account.json") {
    tab_ = make_frame(nullptr);
    tab_->setObjectName(QStringLiteral("upload_tab"));
    auto* tab_layout = new QVBoxLayout(tab_);
    tab_layout->setContentsMargins(4, 4, 4, 4);
    tab_layout->setSpacing(0);
    tab_layout->addWidget(card_.widget());
    tab_layout->addSpacing(12);
    tab_layout->addWidget(_build_photos_card());
    tab_layout->addSpacing(12);

    // Start and Cancel.
    QFrame* upload_row = make_frame(tab_);
    auto* upload_row_layout = new QHBoxLayout(upload_row);
    upload_row_layout->setContentsMargins(0, 0, 0, 0);
    upload_row_layout->setSpacing(0);
    upload_btn_ = make_button(QStringLiteral("Start upload"), upload_row, "upload_btn");
    upload_btn_->setProperty("style", "Accent.TButton");
    upload_btn_->setEnabled(false);
    connect(upload_btn_, &QPushButton::clicked, this, [this] { start_upload(); });
    cancel_btn_ = make_button(QStringLiteral("Cancel"), upload_row, "cancel_btn");
    cancel_btn_->setEnabled(false);
    connect(cancel_btn_, &QPushButton::clicked, this, [this] {
        if (!live_.running) {
            tasks_.cancel_task();
            return;
        }
        // Stop is how a live run ends: the photos on their way still arrive and count.
        live_.stopping = true;
        live_timer_->stop();
        tasks_.cancel_task(QStringLiteral("Stopping — photos on their way finish first…"));
    });
    pause_btn_ = make_button(QStringLiteral("Pause"), upload_row, "pause_btn");
    pause_btn_->setEnabled(false);
    connect(pause_btn_, &QPushButton::clicked, this, [this] { _toggle_pause(); });
    limit_ = std::make_unique<SpeedLimitChoice>(
        upload_row, options.prefs_file.parent_path() / "upload_limit.json");
    upload_row_layout->addWidget(upload_btn_);
    upload_row_layout->addSpacing(8);
    upload_row_layout->addWidget(cancel_btn_);
    upload_row_layout->addSpacing(8);
    upload_row_layout->addWidget(pause_btn_);
    upload_row_layout->addSpacing(8);
    upload_row_layout->addWidget(limit_->combo());
    upload_row_layout->addStretch(1);
    tab_layout->addWidget(upload_row);
    tab_layout->addSpacing(8);
    tab_layout->addStretch(1);

    photo_list_ = std::make_unique<PhotoList>();
    connect(photo_list_->send_failed_btn(), &QPushButton::clicked, this,
            [this] { send_failed_again(); });
    tasks_.follow_progress(
        [this](const std::vector<ProgressEvent>& events) { _follow_photos(events); });
    live_timer_ = new QTimer(this);
    live_timer_->setInterval(1000);
    connect(live_timer_, &QTimer::timeout, this, [this] { _show_live_status(); });

    tasks_.follow_busy([this](bool busy) {
        upload_btn_->setEnabled(!busy && _can_start_upload());
        cancel_btn_->setEnabled(busy);
        if (!busy) cancel_btn_->setText(QStringLiteral("Cancel"));
        photo_list_->set_idle(!busy);
        // Only an upload pauses; a scan or a compression does not.
        pause_btn_->setEnabled(busy && pause_ != nullptr);
        if (!busy) pause_btn_->setText(QStringLiteral("Pause"));
    });
    connect(&card_, &AssignmentCard::assignment_unsettled, this,
            [this] { upload_btn_->setEnabled(false); });
    connect(&card_, &AssignmentCard::assignment_confirmed, this, [this] {
        // The names the service holds for this assignment, as the confirmation counts them.
        state_.delivered_names.clear();
        for (const std::string& name :
             uploader::read_assignment(card_.state().validation).uploaded_filenames) {
            state_.delivered_names.insert(uploader::photo_name_key(name));
        }
        // Without a folder chosen, the event's last one comes back.
        restore_folder();
        _refresh_upload_button();
    });
    connect(&card_, &AssignmentCard::assignment_confirmed, this, [this] { _resume_if_pending(); });
}

QGroupBox* UploadTab::_build_photos_card() {
    auto* folder_card = new QGroupBox(QStringLiteral("Photos"), tab_);
    folder_card->setObjectName(QStringLiteral("folder_card"));
    auto* card_layout = new QVBoxLayout(folder_card);
    card_layout->setContentsMargins(12, 12, 12, 12);
    card_layout->setSpacing(0);
    QFrame* source_row = make_frame(folder_card);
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
    upload_local_frame_ = make_frame(folder_card);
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
    card_layout->addWidget(upload_local_frame_);

    upload_drive_frame_ = make_frame(folder_card);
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
    QPushButton* copy_btn =
        make_button(QStringLiteral("Copy address"), account_row_, "copy_account_btn");
    connect(copy_btn, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(state_.service_account); });
    account_layout->addWidget(account_label_);
    account_layout->addWidget(copy_btn);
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
    card_layout->addWidget(upload_drive_frame_);

    card_layout->addSpacing(8);
    file_count_label_ = new ElidedLabel(QString(), folder_card, Qt::ElideMiddle);
    file_count_label_->setProperty("style", "Muted.TLabel");
    file_count_label_->setObjectName(QStringLiteral("file_count_label"));
    card_layout->addWidget(file_count_label_);
    return folder_card;
}

bool UploadTab::_using_drive() const {
    return upload_source_combo_->currentData().toString() == QLatin1String(GOOGLE_DRIVE_SOURCE);
}

bool UploadTab::_can_start_upload() const {
    const nlohmann::json& validation = card_.state().validation;
    if (!validation.is_object() || validation.empty()) return false;
    if (_using_drive()) return !state_.drive_images.empty();
    return state_.folder_path.has_value();
}

void UploadTab::_refresh_upload_button() {
    if (tasks_._is_busy()) return;
    upload_btn_->setEnabled(_can_start_upload());
}

int UploadTab::_count_images(const std::filesystem::path& folder) const {
    return static_cast<int>(plan_images(folder).photos.size());
}

void UploadTab::choose_folder() {
    const auto chosen = folders_.choose(QStringLiteral("Select photo folder"), "photos");
    if (!chosen) return;
    _use_folder(path_from_qstring(*chosen));
}

void UploadTab::_use_folder(const std::filesystem::path& folder) {
    state_.folder_path = folder;
    const QString shown = qstring_from_path(folder);
    folder_label_->set_full_text(shown);
    const int count = _count_images(folder);
    file_count_label_->set_full_text(image_files_found(count));
    status_log_._append_log(
        QStringLiteral("Selected folder: %1 (%2 images)").arg(shown).arg(count));
    folders_.memory().remember("photos", shown);
    // Only a confirmed event's code: a half-typed one would fill the memory with strays.
    if (!card_.state().validation.is_null()) {
        folders_.memory().remember_recent(card_.event_code(), shown);
    }
    _refresh_upload_button();
    if (card_.state().validation.is_null() && card_._assignment_fields_ready()) {
        card_.validate_assignment(true);
    }
}

bool UploadTab::use_dropped(const QList<QUrl>& urls) {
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
        if (_using_drive()) {
            upload_source_combo_->setCurrentIndex(
                upload_source_combo_->findData(QLatin1String(THIS_PC_SOURCE)));
            upload_drive_frame_->hide();
            upload_local_frame_->show();
        }
        _use_folder(folder);
        return true;
    }
    return false;
}

void UploadTab::restore_folder() {
    const QString code = card_.event_code();
    if (code.isEmpty() || state_.folder_path) return;
    const std::vector<QString> recent = folders_.memory().recent_folders(code);
    if (recent.empty()) return;
    const std::filesystem::path folder = path_from_qstring(recent.front());
    std::error_code unknown;
    if (!std::filesystem::is_directory(folder, unknown)) return;
    state_.folder_path = folder;
    const QString shown = qstring_from_path(folder);
    folder_label_->set_full_text(shown);
    const int count = _count_images(folder);
    if (!_using_drive()) file_count_label_->set_full_text(image_files_found(count));
    status_log_._append_log(
        QStringLiteral("Folder from last time: %1 (%2 images)").arg(shown).arg(count));
    _refresh_upload_button();
}

void UploadTab::_fill_recent_menu() {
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

void UploadTab::_sync_upload_source_ui() {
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
        file_count_label_->set_full_text(
            state_.folder_path ? image_files_found(_count_images(*state_.folder_path)) : QString());
    }
    _refresh_upload_button();
}

void UploadTab::scan_drive_folder() {
    if (tasks_._is_busy()) {
        options_.dialogs->info(QStringLiteral("Busy"),
                               QStringLiteral("A task is already running."));
        return;
    }
    if (card_.state().validation.is_null()) {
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
    tasks_._start_task(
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
             }},
        [cancel_check = tasks_._cancel_reader(), code = card_.event_code().toStdString(),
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

void UploadTab::_show_service_account(const QString& account) {
    state_.service_account = account;
    account_label_->setText(QStringLiteral("System account: ") + account);
    account_row_->setVisible(!account.isEmpty());
}

void UploadTab::_finish_drive_scan(const uploader::DriveScan& scan) {
    tasks_._end_task();
    if (!scan.service_account_email.empty() &&
        qs(scan.service_account_email) != state_.service_account) {
        _show_service_account(qs(scan.service_account_email));
        accounts_.remember(state_.service_account);
    }
    state_.drive_folder_name = scan.folder_name;
    state_.drive_images = scan.images;
    state_.drive_scan_failed = false;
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
    _refresh_upload_button();
}

void UploadTab::_finish_drive_cancelled() {
    tasks_._end_task();
    status_log_._set_status(QStringLiteral("Google Drive scan cancelled."));
    status_log_._append_log(QStringLiteral("Google Drive scan cancelled."));
    _refresh_upload_button();
}

void UploadTab::start_upload() {
    if (tasks_._is_busy()) return;
    if (card_.state().validation.is_null()) {
        if (card_._assignment_fields_ready()) {
            card_.validate_assignment(true);
            status_log_._set_status(
                QStringLiteral("Validating assignment — click Start upload again when ready."));
        } else {
            options_.dialogs->warning(
                QStringLiteral("Upload"),
                QStringLiteral("Enter your 8-digit event code and full email, then validate your "
                               "assignment."));
        }
        return;
    }
    const bool drive = _using_drive();
    const uploader::Assignment assignment = uploader::read_assignment(card_.state().validation);
    const QString event_name = qs(assignment.event_name.value_or(""));
    // A size rule changes the photos that arrive, so the photographer hears of it before Yes.
    QString rule = qs(uploader::size_rule_confirmation(assignment.photo_quality));
    if (!rule.isEmpty()) rule = QStringLiteral("\n\n") + rule;
    // The confirmation and the run share this one plan: the run sends exactly what was asked.
    uploader::UploadPlan plan;
    QString question;
    if (drive) {
        if (state_.drive_images.empty()) {
            options_.dialogs->warning(QStringLiteral("Upload"),
                                      QStringLiteral("Scan a Google Drive folder first."));
            return;
        }
        plan = uploader::plan_drive(state_.drive_images, state_.drive_folder_name);
        question = QStringLiteral(
                       "Import %1 from \"%2\" to \"%3\"?%4%5\n\nPhotos are "
                       "downloaded to this PC first, then uploaded with the normal fast uploader. "
                       "Already-uploaded names are skipped. The event admin will generate "
                       "thumbnails later.")
                       .arg(photos_text(count_sends(plan, state_.delivered_names),
                                        "Google Drive photo", "Google Drive photos"),
                            qs(state_.drive_folder_name), event_name, unsent_lines(plan), rule);
    } else {
        if (!state_.folder_path) {
            options_.dialogs->warning(QStringLiteral("Upload"),
                                      QStringLiteral("Choose a photo folder first."));
            return;
        }
        plan = plan_images(*state_.folder_path);
        // A live run may start before the first photo is taken.
        if (plan.photos.empty() && !live_check_->isChecked()) {
            options_.dialogs->warning(
                QStringLiteral("Upload"),
                QStringLiteral("No image files found in the selected folder."));
            return;
        }
        question =
            QStringLiteral(
                "Upload %1 to \"%2\"?%3%4\n\nOnly originals are uploaded. The "
                "event admin will generate thumbnails and run search indexing later.")
                .arg(photos_text(count_sends(plan, state_.delivered_names), "photo", "photos"),
                     event_name, unsent_lines(plan), rule);
    }
    // On a phone hotspot every megabyte counts: the photographer hears how many before Yes.
    if (options_.connection_metered && options_.connection_metered()) {
        const SendCounts counts = count_sends(plan, state_.delivered_names);
        question +=
            QStringLiteral("\n\nThis connection is metered (phone hotspot?): %1, %2 to send.")
                .arg(count_text(static_cast<long long>(counts.to_send), "photo", "photos"),
                     qs(size_text(bytes_to_send(plan, state_.delivered_names))));
    }
    const bool live = !drive && live_check_->isChecked();
    if (live) {
        question += QStringLiteral(
            "\n\nNew photos in the folder are delivered as they arrive, until you press Stop.");
    }
    if (!options_.dialogs->ask_yes_no(QStringLiteral("Start upload"), question,
                                      Dialogs::DefaultAnswer::yes))
        return;
    if (!drive) {
        // The folder sent to an event is one of its recent ones, even if chosen before the event.
        folders_.memory().remember_recent(card_.event_code(),
                                          qstring_from_path(*state_.folder_path));
    }
    _start_run(std::move(plan), drive, live, QStringLiteral("Upload started"));
}

void UploadTab::_start_run(uploader::UploadPlan plan, bool drive, bool live,
                           const QString& heading) {
    const std::filesystem::path data_dir = options_.prefs_file.parent_path();
    if (!agree_to_wait_for_other_delivery(*options_.dialogs, data_dir,
                                          card_.event_code().toStdString(),
                                          card_.email().toStdString())) {
        return;
    }
    const uploader::Assignment assignment = uploader::read_assignment(card_.state().validation);
    const std::size_t count = plan.photos.size();
    const QString source =
        drive ? QStringLiteral("Google Drive \"%1\"").arg(qs(state_.drive_folder_name))
              : QStringLiteral("this PC");
    const auto meter = std::make_shared<uploader::TransferMeter>();
    uploader::Delivery delivery = uploader::make_delivery(card_.event_code().toStdString(),
                                                          card_.email().toStdString(), assignment);
    delivery.cancel_check = tasks_._cancel_reader();
    delivery.on_event = tasks_._progress_poster();
    delivery.meter = meter.get();
    delivery.behind_login_page = options_.behind_captive_portal;
    if (limit_->bytes_per_second() > 0) delivery.settings.upload_limit = limit_->bytes_per_second();
    pause_ = std::make_shared<uploader::RunPause>();
    delivery.pause = pause_.get();
    const QString started =
        QStringLiteral("%1 — %2 from %3 (up to %4 at a time)")
            .arg(heading, photos_text(count_sends(plan, state_.delivered_names), "photo", "photos"),
                 source, count_text(delivery.settings.upload_workers, "photo", "photos"));
    {
        // The list starts as the confirmation counted: what the service is known to hold is
        // already there; the run's own look at the service comes later.
        uploader::UploadPlan listed = plan;
        uploader::mark_already_uploaded(listed, state_.delivered_names);
        photo_list_->start(PhotoListModel::rows_of_plan(listed), listed.folder);
        listing_ = true;
    }
    if (live) {
        _start_live(std::move(plan), std::move(delivery), meter, started);
        return;
    }
    // The photos this run is to send, which become delivered names once it ends.
    std::vector<std::pair<std::string, std::string>> sends;
    for (const uploader::PlannedPhoto& photo : plan.photos) {
        if (photo.decision == uploader::PlanDecision::send) {
            sends.emplace_back(photo.name, photo.file_name);
        }
    }
    tasks_._start_task(
        {.bar_maximum = static_cast<int>(std::min<std::size_t>(count, INT_MAX / 2)),
         .bar_stages = drive ? std::vector{ProgressStage::download, ProgressStage::upload}
                             : std::vector{ProgressStage::upload},
         .rate = RunRate::Unit::bytes,
         .meter = meter,
         .log_line = started,
         .run_name = drive ? QStringLiteral("Import") : QStringLiteral("Upload"),
         .running = drive ? QStringLiteral("A Google Drive import") : QStringLiteral("An upload"),
         .failure_title =
             drive ? QStringLiteral("Google Drive import failed") : QStringLiteral("Upload failed"),
         .on_failure = [this] { listing_ = false; }},
        // The meter goes along: the delivery only points at it.
        [meter, pause = pause_, plan = std::move(plan), delivery = std::move(delivery),
         receipts = receipts_dir(), data_dir] {
            const auto lock = window_delivery_lock(delivery, data_dir);
            return uploader::upload_plan_with_receipt(plan, delivery, receipts);
        },
        [this, drive, sends = std::move(sends)](const uploader::UploadSummary& summary) {
            // After a run that went to its end, each photo it sent without a failure is on the
            // service; a cancelled run leaves unknown which were, so it adds none.
            if (!summary.cancelled) {
                std::set<std::string> failed;
                for (const auto& failure : summary.failures) failed.insert(failure.filename);
                for (const auto& [name, file_name] : sends) {
                    if (!failed.contains(name)) {
                        state_.delivered_names.insert(uploader::photo_name_key(file_name));
                    }
                }
            }
            _on_complete(summary, drive);
        });
}

// A live run: the watch engine of the command line's watch, which delivers what is there, then
// each photo that arrives, until Stop. Its network hold is bounded as the window's other runs'.
void UploadTab::_start_live(uploader::UploadPlan plan, uploader::Delivery delivery,
                            std::shared_ptr<uploader::TransferMeter> meter,
                            const QString& started) {
    delivery.clock = options_.clock;
    delivery.sleeper = options_.live.sleeper;
    uploader::WatchOptions watch;
    watch.settle_seconds = options_.live.settle_seconds;
    watch.look_interval_seconds = options_.live.look_interval_seconds;
    watch.max_offline_wait_seconds =
        60.0 * static_cast<double>(delivery.settings.offline_wait_minutes);
    live_ = {.running = true};
    cancel_btn_->setText(QStringLiteral("Stop"));
    // Taken before the plan moves into the run.
    const std::size_t photo_count = plan.photos.size();
    tasks_._start_task(
        {.bar_maximum = static_cast<int>(std::min<std::size_t>(photo_count, INT_MAX / 2)),
         .bar_stages = {ProgressStage::upload},
         .rate = RunRate::Unit::bytes,
         .meter = meter,
         .log_line = started + QStringLiteral(", then each new photo until Stop"),
         .run_name = QStringLiteral("Upload"),
         .running = QStringLiteral("A live delivery"),
         .failure_title = QStringLiteral("Upload failed"),
         .on_failure =
             [this] {
                 listing_ = false;
                 live_ = {};
                 live_timer_->stop();
             },
         .status_from_lines = false,
         .bar_follows_total = true},
        [meter, pause = pause_, plan = std::move(plan), delivery = std::move(delivery), watch,
         receipts = receipts_dir(), data_dir = options_.prefs_file.parent_path()] {
            const auto lock = window_delivery_lock(delivery, data_dir);
            return uploader::run_with_receipt(
                receipts, uploader::receipt_head(delivery, plan.source, plan.folder), &plan,
                delivery, [&](const uploader::Delivery& run) {
                    return uploader::watch_folder(plan.folder, run, watch);
                });
        },
        [this](const uploader::UploadSummary& summary) { _on_complete(summary, false); });
    _show_live_status();
    live_timer_->start();
}

void UploadTab::_follow_photos(const std::vector<ProgressEvent>& events) {
    if (!listing_) return;
    photo_list_->model().take(events);
    if (!live_.running) return;
    QStringList failed;
    for (const ProgressEvent& event : events) {
        if (event.stage == ProgressStage::upload && event.counts) {
            live_.delivered = event.counts->uploaded;
            live_.failed = event.counts->failed;
        }
        if (event.stage == ProgressStage::upload && event.outcome == ProgressOutcome::ok) {
            live_.last_photo = options_.clock();
        }
        if ((event.stage == ProgressStage::upload && event.outcome == ProgressOutcome::failed) ||
            event.outcome == ProgressOutcome::not_counted) {
            failed.push_back(qs(event.name + ": " + event.error));
        }
    }
    // While the photographer shoots, the window is rarely in front: a photo that did not arrive
    // is told to the desktop, one notice for the photos of one moment.
    if (!failed.isEmpty() && !live_.stopping) {
        tasks_._notify_unless_active(
            failed.size() == 1
                ? QStringLiteral("A photo was not delivered — %1").arg(failed.front())
                : QStringLiteral("%1 photos were not delivered — first %2")
                      .arg(failed.size())
                      .arg(failed.front()));
    }
    _show_live_status();
}

void UploadTab::_show_live_status() {
    // A paused or stopping run says so in its own words.
    if (!live_.running || live_.stopping || (pause_ && pause_->paused())) return;
    const QString last =
        live_.last_photo
            ? QStringLiteral("last photo %1 ago")
                  .arg(ago_text(
                      std::chrono::duration<double>(options_.clock() - *live_.last_photo).count()))
            : QStringLiteral("no photo delivered yet");
    status_log_._set_status(QStringLiteral("Live — %1 delivered, %2 sending, %3 failed · %4")
                                .arg(live_.delivered)
                                .arg(photo_list_->model().on_its_way())
                                .arg(live_.failed)
                                .arg(last));
}

void UploadTab::_toggle_pause() {
    if (!pause_ || !tasks_._is_busy()) return;
    const QString run = _using_drive() ? QStringLiteral("Import") : QStringLiteral("Upload");
    if (pause_->paused()) {
        pause_->resume();
        pause_btn_->setText(QStringLiteral("Pause"));
        if (options_.keep_awake) options_.keep_awake->hold(run + QStringLiteral(" running"));
        status_log_._set_status(QStringLiteral("Resumed — delivery goes on"));
        return;
    }
    pause_->pause();
    pause_btn_->setText(QStringLiteral("Resume"));
    // A paused run moves nothing, so the computer may sleep; Resume keeps it awake again.
    if (options_.keep_awake) options_.keep_awake->release();
    const QString paused = QStringLiteral("Paused — %1 still to send")
                               .arg(count_text(tasks_.still_to_do(), "photo", "photos"));
    status_log_._set_status(paused);
    status_log_._append_log(paused);
}

void UploadTab::_on_complete(const uploader::UploadSummary& summary, bool drive) {
    if (pause_ && pause_->paused() && options_.keep_awake) {
        // The runner releases the hold it took; a paused run had released it already.
        options_.keep_awake->hold(QStringLiteral("Upload running"));
    }
    pause_.reset();
    const bool live = live_.running;
    live_ = {};
    live_timer_->stop();
    tasks_._end_task(summary.cancelled ? std::nullopt
                                       : std::optional<int>(static_cast<int>(
                                             std::min<long long>(summary.total_files, INT_MAX))));
    if (listing_) photo_list_->model().finish(summary, live);
    listing_ = false;
    if (live) {
        // What a live run delivered is on the service, whatever else its end cut off.
        for (int row = 0; row < photo_list_->model().rowCount(); ++row) {
            const PhotoRow& photo = photo_list_->model().photo(row);
            if (photo.state == PhotoState::delivered) {
                state_.delivered_names.insert(uploader::photo_name_key(file_name_of(photo.name)));
            }
        }
    }
    const QString report = qs(uploader::format_summary(summary));
    const bool nothing_new =
        !summary.cancelled && summary.uploaded == 0 && summary.failed == 0 && summary.skipped > 0;
    status_log_._set_status(
        nothing_new
            ? QStringLiteral("Finished — nothing new: %1 already delivered").arg(summary.skipped)
            : QStringLiteral("%1 — %2 uploaded, %3 failed in %4")
                  .arg(summary.cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Finished"))
                  .arg(summary.uploaded)
                  .arg(summary.failed)
                  .arg(duration_text(summary.elapsed_seconds)));
    const QString run = drive ? QStringLiteral("Import") : QStringLiteral("Upload");
    tasks_._notify_run_end(
        QStringLiteral("%1 %2: %3 delivered, %4 failed")
            .arg(run, summary.cancelled ? QStringLiteral("cancelled") : QStringLiteral("finished"))
            .arg(summary.uploaded)
            .arg(summary.failed));
    status_log_._append_log(QString());
    status_log_._append_log(report);
    // A run that lost photos, or could not confirm what arrived, never reads as complete.
    const bool problems = summary.failed > 0 || !summary.delivery_note.empty();
    const QString title = summary.cancelled ? run + QStringLiteral(" cancelled")
                          : problems        ? run + QStringLiteral(" finished with problems")
                                            : run + QStringLiteral(" complete");
    uploader::UploadSummary without_failures = summary;
    without_failures.failures.clear();
    QStringList failures;
    for (const auto& failure : summary.failures) {
        failures.push_back(qs(failure.filename + ": " + failure.error));
    }
    RunReport shown{.title = title,
                    .problems = problems,
                    .text = report,
                    .overview = qs(uploader::format_summary(without_failures)),
                    .failures = failures};
    if (!summary.receipt.empty()) {
        state_.last_receipt = summary.receipt;
        shown.open_receipt = [open = options_.open_file, file = summary.receipt] { open(file); };
        // A Drive import's photos are not on this computer to be sent again.
        if (!drive && summary.failed + summary.not_sent > 0) {
            shown.send_failed_again = [this] {
                QTimer::singleShot(0, this, [this] { send_failed_again(); });
            };
        }
    }
    options_.dialogs->report(shown);
}

}  // namespace kestrova::app
