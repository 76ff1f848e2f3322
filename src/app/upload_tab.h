#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "app/app_options.h"
#include "app/drive_account_memory.h"
#include "app/photo_list.h"
#include "app/speed_limit_choice.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery.h"
#include "uploader/run/summary.h"
#include "uploader/service/service_records.h"
#include "uploader/transfer/run_pause.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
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

// The Upload tab: the assignment card on top, then the Photos card (a local folder or a scanned
// Google Drive folder) and the row that starts and cancels an upload.
class UploadTab : public QObject {
    Q_OBJECT

  public:
    // What the tab holds, owned by the UI thread.
    struct State {
        std::optional<std::filesystem::path> folder_path;
        std::vector<uploader::DriveEntry> drive_images;
        std::string drive_folder_name;
        bool drive_scan_failed = false;  // the last scan failed, so no earlier result is offered
        // photo_name_key of the names the service holds for the assignment: those it listed
        // when it confirmed it, and those the runs since have delivered.
        std::set<std::string> delivered_names;
        QString service_account;  // the service's Drive account, once a scan has named it
        std::filesystem::path last_receipt;  // the receipt of the window's last run, if any
        // A delivery the photographer chose to resume: it starts once the assignment of its
        // event is confirmed.
        std::optional<std::filesystem::path> resume_folder;
    };

    // The page is made without a parent; the window puts it into its notebook.
    UploadTab(AssignmentCard& card, TaskRunner& tasks, StatusLog& status_log,
              const FolderChooser& folders, const AppOptions& options);

    QWidget* widget() const { return tab_; }
    QComboBox* upload_source_combo() const { return upload_source_combo_; }
    QFrame* upload_local_frame() const { return upload_local_frame_; }
    QFrame* upload_drive_frame() const { return upload_drive_frame_; }
    ElidedLabel* folder_label() const { return folder_label_; }
    QLineEdit* drive_url_entry() const { return drive_url_entry_; }
    QLabel* account_label() const { return account_label_; }
    ElidedLabel* file_count_label() const { return file_count_label_; }
    QPushButton* upload_btn() const { return upload_btn_; }
    QPushButton* cancel_btn() const { return cancel_btn_; }
    // Pause / Resume of a running upload: no new photo starts while paused.
    QPushButton* pause_btn() const { return pause_btn_; }
    QComboBox* speed_limit_combo() const { return limit_->combo(); }
    const State& state() const { return state_; }
    // "Keep delivering new photos": a run from this PC goes on watching the folder until Stop.
    QCheckBox* live_check() const { return live_check_; }
    // The folders last used for the event, offered beside "Choose folder…".
    QToolButton* recent_folders_btn() const { return recent_btn_; }
    QMenu* recent_folders_menu() const { return recent_menu_; }
    // Every photo of the last run and its state; the window places it under the bar.
    PhotoList& photo_list() const { return *photo_list_; }

    // The commands behind the tab's buttons.
    void choose_folder();
    void scan_drive_folder();
    void start_upload();

    // Files or folders dropped on the window: the first local one chooses the This PC folder (a
    // file's own folder). False when none of them is a local file or folder.
    bool use_dropped(const QList<QUrl>& urls);
    // Puts back the folder last used for the remembered event, when it still exists.
    void restore_folder();

    // Where the runs' receipts are kept.
    std::filesystem::path receipts_dir() const;
    // At start: offers, once, to resume the newest delivery whose run was cut off.
    void offer_resume();

  public slots:
    // Starts a run of exactly the photos that failed or were not sent in the last run's receipt,
    // as their files are now, from the folder of that run.
    void send_failed_again();

  private:
    friend struct testing::WindowHarness;

    QGroupBox* _build_photos_card();
    bool _using_drive() const;
    // The Start-upload rule.
    bool _can_start_upload() const;
    void _toggle_pause();
    void _refresh_upload_button();
    int _count_images(const std::filesystem::path& folder) const;
    void _sync_upload_source_ui();
    void _finish_drive_scan(const uploader::DriveScan& scan);
    void _finish_drive_cancelled();
    // The run of a confirmed plan (the common end of start_upload, resuming and sending again);
    // the log line begins with heading.
    void _start_run(uploader::UploadPlan plan, bool drive, bool live, const QString& heading);
    void _on_complete(const uploader::UploadSummary& summary, bool drive);
    // Goes on with a delivery to resume once its assignment is confirmed.
    void _resume_if_pending();
    void _show_service_account(const QString& account);
    // Makes folder the This PC folder and remembers it for the event.
    void _use_folder(const std::filesystem::path& folder);
    void _fill_recent_menu();
    void _start_live(uploader::UploadPlan plan, uploader::Delivery delivery,
                     std::shared_ptr<uploader::TransferMeter> meter, const QString& started);
    void _follow_photos(const std::vector<ProgressEvent>& events);
    void _show_live_status();

    AssignmentCard& card_;
    TaskRunner& tasks_;
    StatusLog& status_log_;
    const FolderChooser& folders_;
    const AppOptions& options_;
    DriveAccountMemory accounts_;
    QWidget* tab_ = nullptr;
    QComboBox* upload_source_combo_ = nullptr;
    QFrame* upload_local_frame_ = nullptr;
    QFrame* upload_drive_frame_ = nullptr;
    ElidedLabel* folder_label_ = nullptr;
    QLineEdit* drive_url_entry_ = nullptr;
    QFrame* account_row_ = nullptr;  // the Drive account and its Copy button
    QLabel* account_label_ = nullptr;
    ElidedLabel* file_count_label_ = nullptr;
    QPushButton* upload_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    QPushButton* pause_btn_ = nullptr;
    QCheckBox* live_check_ = nullptr;
    QToolButton* recent_btn_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    std::unique_ptr<SpeedLimitChoice> limit_;
    std::unique_ptr<PhotoList> photo_list_;
    bool listing_ = false;  // an upload runs and its events move the list
    // A live run's standing, for its status line.
    struct LiveRun {
        bool running = false;
        bool stopping = false;
        long long delivered = 0;
        long long failed = 0;
        std::optional<std::chrono::steady_clock::time_point> last_photo{};
    } live_;
    QTimer* live_timer_ = nullptr;
    // The running upload's pause, shared with its worker; none while no upload runs.
    std::shared_ptr<uploader::RunPause> pause_;
    State state_;
};

}  // namespace kestrova::app
