#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "app/app_options.h"
#include "app/drive_account_memory.h"
#include "app/folder_count.h"
#include "app/photo_choice.h"
#include "app/ui_thread.h"
#include "uploader/service/service_records.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

namespace kestrova::testing {
struct WindowHarness;
}

namespace kestrova::app {

class AssignmentCard;
class ElidedLabel;
class FolderChooser;
class StatusLog;
class TaskRunner;

// The data of the upload source combo's two items; their labels are only shown.
inline constexpr char THIS_PC_SOURCE[] = "this_pc";
inline constexpr char GOOGLE_DRIVE_SOURCE[] = "google_drive";

// The Photos card: where the photos come from, a local folder (chosen, dropped, recent or
// remembered) or a scanned Google Drive folder, and how many image files it holds. Counting a
// folder runs off the UI thread; the count line says "Counting…" meanwhile. The Google Drive
// row, its scan and the switch between sources are in drive_source.cpp.
class PhotosCard : public QObject {
    Q_OBJECT

  public:
    // What the card holds, owned by the UI thread.
    struct State {
        std::optional<std::filesystem::path> folder_path;
        std::vector<uploader::DriveEntry> drive_images;
        std::string drive_folder_name;
        bool drive_scan_failed = false;  // the last scan failed, so no earlier result is offered
        QString service_account;         // the service's Drive account, once a scan has named it
    };

    // The card is made without a parent; the Upload tab places it.
    PhotosCard(AssignmentCard& card, TaskRunner& tasks, StatusLog& status_log,
               const FolderChooser& folders, std::shared_ptr<UiChannel> channel,
               const AppOptions& options);

    QGroupBox* widget() const { return folder_card_; }
    QComboBox* upload_source_combo() const { return upload_source_combo_; }
    QFrame* upload_local_frame() const { return upload_local_frame_; }
    QFrame* upload_drive_frame() const { return upload_drive_frame_; }
    ElidedLabel* folder_label() const { return folder_label_; }
    QLineEdit* drive_url_entry() const { return drive_url_entry_; }
    QLabel* account_label() const { return account_label_; }
    ElidedLabel* file_count_label() const { return file_count_label_; }
    // "Keep delivering new photos": a run from this PC goes on watching the folder until Stop.
    QCheckBox* live_check() const { return live_check_; }
    // The folders last used for the event, offered beside "Choose folder…".
    QToolButton* recent_folders_btn() const { return recent_btn_; }
    QMenu* recent_folders_menu() const { return recent_menu_; }
    const State& state() const { return state_; }
    // The names the photos get and which of them go.
    const PhotoChoice& choice() const { return *choice_; }
    // A folder's count is still on its way.
    bool counting() const { return count_.counting(); }

    bool _using_drive() const;
    // The source's half of the Start-upload rule: a scan with photos, or a chosen folder.
    bool has_source() const;

    // The commands behind the card's buttons.
    void choose_folder();
    void scan_drive_folder();

    // Files or folders dropped on the window: the first local one chooses the This PC folder (a
    // file's own folder). False when none of them is a local file or folder.
    bool use_dropped(const QList<QUrl>& urls);
    // Puts back the folder last used for the remembered event, when it still exists.
    void restore_folder();
    // Makes folder the This PC source without remembering it (a delivery being resumed).
    void show_folder(const std::filesystem::path& folder);

    // A live run's count of the folder's photos as it finds them.
    void show_live_count(long long count);

  signals:
    // The source or its photos changed: the Start-upload rule may answer otherwise now.
    void source_changed();
    // Another folder is the This PC source, or another scan the Drive source.
    void photos_replaced();

  private:
    friend struct testing::WindowHarness;

    void _build_local_row();
    void _build_drive_row();
    void _sync_upload_source_ui();
    void _finish_drive_scan(const uploader::DriveScan& scan);
    void _finish_drive_cancelled();
    void _show_service_account(const QString& account);
    // Makes folder the This PC folder and remembers it for the event.
    void _use_folder(const std::filesystem::path& folder);
    void _select_this_pc();
    // Counts the folder and shows the count; heading, unless empty, starts the log line that
    // names the folder and its count.
    void _count_folder(const std::filesystem::path& folder, const QString& heading);
    void _fill_recent_menu();

    AssignmentCard& card_;
    TaskRunner& tasks_;
    StatusLog& status_log_;
    const FolderChooser& folders_;
    const AppOptions& options_;
    DriveAccountMemory accounts_;
    FolderCount count_;
    QGroupBox* folder_card_ = nullptr;
    QComboBox* upload_source_combo_ = nullptr;
    QFrame* upload_local_frame_ = nullptr;
    QFrame* upload_drive_frame_ = nullptr;
    ElidedLabel* folder_label_ = nullptr;
    QLineEdit* drive_url_entry_ = nullptr;
    QFrame* account_row_ = nullptr;  // the Drive account and its Copy button
    QLabel* account_label_ = nullptr;
    QPushButton* copy_btn_ = nullptr;
    ElidedLabel* file_count_label_ = nullptr;
    QCheckBox* live_check_ = nullptr;
    QToolButton* recent_btn_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    std::unique_ptr<PhotoChoice> choice_;
    State state_;
};

}  // namespace kestrova::app
