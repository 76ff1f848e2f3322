// The Photos card: the source of a run's photos and their count.
#include "app/photos_card.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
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

namespace kestrova::app {

namespace {

// Turns the several ways of naming a local folder into one stored path, a count and signals. The
// folder button, a drop and the recent menu all end in _use_folder, which stores the path, starts
// the count and remembers the folder. A restored or resumed folder sets the path itself and skips
// the remembering. The count line shows a placeholder until the count's callback brings the
// number, and both are written only while This PC is the source. The path is stored before a
// signal goes out, so a listener reading state() finds the new folder.
const QString COUNTING = QStringLiteral("Counting…");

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
    auto* card_layout = column_layout(folder_card_, 0, QMargins(12, 12, 12, 12));
    QFrame* source_row = make_frame(folder_card_);
    auto* source_layout = row_layout(source_row);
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
    // activated fires only when the user picks an item, not on setCurrentIndex. Code that changes
    // the source itself therefore has to swap the two source rows too, as _select_this_pc does.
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
    auto* choice_layout = row_layout(choice_row);
    // Made before the layout calls below, because both combos placed in this row come from it.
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
    auto* local_rows = column_layout(upload_local_frame_, 6, QMargins(0, 8, 0, 0));
    QFrame* choose_row = make_frame(upload_local_frame_);
    auto* local_layout = row_layout(choose_row);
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
    // Filled at each opening, so the entries follow the event code as it reads then and the
    // folders that exist then.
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

bool PhotosCard::_using_drive() const {
    return upload_source_combo_->currentData().toString() == QLatin1String(GOOGLE_DRIVE_SOURCE);
}

// The two sources are held to different rules: Drive needs at least one scanned image, while a
// local folder counts as soon as it is set, even if its count is still running or comes out as 0.
bool PhotosCard::has_source() const {
    if (_using_drive()) return !state_.drive_images.empty();
    return state_.folder_path.has_value();
}

void PhotosCard::_count_folder(const std::filesystem::path& folder, const QString& heading) {
    // The count line belongs to the source shown: a This PC count never overwrites Drive's line.
    if (!_using_drive()) file_count_label_->set_full_text(COUNTING);
    // The heading and the folder's text are captured by value because the callback can run after
    // another folder was chosen; the log line then still names the folder that was counted. The
    // source is tested again inside, since the user may have switched to Drive meanwhile. In that
    // case the count line is left alone but the log line is still written.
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
    // Compared before the path is overwritten. With no folder yet, an empty optional differs from
    // every path, so the first choice counts as another folder. Choosing the same path again gives
    // false: it is recounted, but photos_replaced stays silent. The comparison is by text, so /a/b
    // and /a/../a/b count as two folders.
    const bool another = state_.folder_path != folder;
    state_.folder_path = folder;
    const QString shown = qstring_from_path(folder);
    folder_label_->set_full_text(shown);
    _count_folder(folder, QStringLiteral("Selected folder"));
    if (another) emit photos_replaced();
    // The key is the one choose_folder passes to the dialog, so dropped and recent folders are
    // remembered under it as well.
    folders_.memory().remember("photos", shown);
    // Only a confirmed event's code: a half-typed one would fill the memory with strays.
    if (card_.assignment()) folders_.memory().remember_recent(card_.event_code(), shown);
    emit source_changed();
    // Choosing a folder also sets off the check of a filled-in assignment that is not confirmed
    // yet; a confirmed one is not checked again.
    if (!card_.assignment() && card_._assignment_fields_ready()) card_.validate_assignment(true);
}

// Must run before _count_folder, which leaves the count line untouched while Drive is still
// selected.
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
        // With an error code the file tests do not throw; a path that cannot be examined answers
        // false to both and is passed over. For a web link, then /card/a.jpg, then /other, the
        // link is skipped, /card is used and /other is never looked at.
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

// Needs the remembered event code to be loaded first, and never replaces a folder already set.
// Only the front entry is tried: if that folder is gone, older ones are not offered in its place.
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
    // The empty heading keeps this count out of the log. Only source_changed follows, so listeners
    // to photos_replaced are not told of a resumed folder.
    _count_folder(folder, {});
    emit source_changed();
}

// Ignored while a folder count is running, so the placeholder stays until that count reports. The
// number must not be negative, as the cast to an unsigned type would turn it into a huge one.
void PhotosCard::show_live_count(long long count) {
    if (!_using_drive() && !count_.counting()) {
        file_count_label_->set_full_text(image_files_found(static_cast<std::size_t>(count)));
    }
}

void PhotosCard::_fill_recent_menu() {
    // Clearing deletes the actions the menu owns and their connections with them, so reopening
    // does not pile up entries.
    recent_menu_->clear();
    for (const QString& folder : folders_.memory().recent_folders(card_.event_code())) {
        std::error_code unknown;
        // A folder that is absent now, such as one on an unplugged card, is left out of the menu
        // but not removed from the memory.
        if (!std::filesystem::is_directory(path_from_qstring(folder), unknown)) continue;
        connect(recent_menu_->addAction(folder), &QAction::triggered, this,
                [this, folder] { _use_folder(path_from_qstring(folder)); });
    }
    // Tested on the menu rather than on the remembered list, so the disabled line also appears
    // when every remembered folder was skipped.
    if (recent_menu_->isEmpty()) {
        recent_menu_->addAction(QStringLiteral("No recent folders for this event"))
            ->setEnabled(false);
    }
}

}  // namespace kestrova::app
