#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include "app/desktop_notifier.h"
#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/folder_memory.h"
#include "app/keep_awake.h"
#include "app/run_rate.h"
#include "app/ui_thread.h"
#include "compress/folder_compress.h"
#include "platform/platform.h"
#include "run/progress.h"
#include "uploader/service_records.h"
#include "uploader/summary.h"
#include "uploader/transfer_meter.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace kestrova::testing {
struct WindowHarness;
}

namespace kestrova::app {

// What the window needs from outside that tests replace: where the preferences live, who answers
// dialogs, which platform's text line ending the preferences file uses, how long after start a
// remembered pair is validated, who tells the desktop how a long run ended (none: nobody), what
// keeps the computer awake during a long run (none: nothing) and the clock that measures a run.
struct AppOptions {
    std::filesystem::path prefs_file{};
    std::shared_ptr<Dialogs> dialogs{};
    Platform platform = current_platform();
    std::chrono::milliseconds start_validation_delay{800};
    std::shared_ptr<DesktopNotifier> notifier{};
    std::shared_ptr<KeepAwake> keep_awake{};
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

// A run longer than this that ends while the window is not the active one is announced to the
// desktop.
inline constexpr std::chrono::seconds LONG_RUN{30};

// The controller's own fields, owned by the UI thread.
struct AppState {
    nlohmann::json validation;  // the confirmed assignment record, or null
    std::optional<std::filesystem::path> folder_path;
    std::vector<uploader::DriveEntry> drive_images;
    std::string drive_folder_name;
    bool drive_scan_failed = false;  // the last scan failed, so no earlier result is offered
    std::optional<std::filesystem::path> compress_source_path;
    std::optional<std::filesystem::path> compress_target_path;
    long long _validation_request_id = 0;
};

// The data of the upload source combo's two items; their labels are only shown.
inline constexpr char THIS_PC_SOURCE[] = "this_pc";
inline constexpr char GOOGLE_DRIVE_SOURCE[] = "google_drive";

// The widgets the controller keeps. Labels and entries double as the window's text fields:
// writing one changes what it shows, and typing into an entry writes it. A label that can hold a
// long text elides it, with the full text as tooltip.
struct AppWidgets {
    QTabWidget* notebook = nullptr;
    QLineEdit* event_code_entry = nullptr;
    QLineEdit* email_entry = nullptr;
    ElidedLabel* validation_label = nullptr;  // beside "Validate assignment"
    QComboBox* upload_source_combo = nullptr;
    QFrame* upload_local_frame = nullptr;
    QFrame* upload_drive_frame = nullptr;
    ElidedLabel* folder_label = nullptr;
    QLineEdit* drive_url_entry = nullptr;
    ElidedLabel* file_count_label = nullptr;
    QPushButton* upload_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    ElidedLabel* compress_source_label = nullptr;
    ElidedLabel* compress_target_label = nullptr;
    QComboBox* compress_quality_combo = nullptr;
    QPushButton* compress_btn = nullptr;
    QPushButton* compress_cancel_btn = nullptr;  // the Tools tab's own Cancel
    QProgressBar* progress = nullptr;
    QLabel* rate_label = nullptr;  // beside the bar: rate and time left of the running task
    ElidedLabel* status_label = nullptr;
    QPlainTextEdit* log = nullptr;
};

// The one window of the program. Its handlers are split by concern over several source files:
// layout, assignment, background tasks, photos panel and tools tab.
class PhotographerDesktopApp : public QObject {
    Q_OBJECT

  public:
    PhotographerDesktopApp(QWidget* root, const QFont& log_font, AppOptions options);
    ~PhotographerDesktopApp() override;

    // What the window holds and shows, read-only.
    const AppState& state() const { return state_; }
    const AppWidgets& widgets() const { return w_; }
    bool _is_busy() const { return busy_; }
    // True while a thread this window started (task, validation, connection check) still runs.
    bool threads_alive() const { return channel_->threads_alive() > 0; }
    // The hand-over to the UI thread; it outlives the window while the window's threads run.
    std::shared_ptr<const UiChannel> channel() const { return channel_; }

    // The commands behind the window's buttons.
    void validate_assignment(bool silent = false);
    void choose_folder();
    void scan_drive_folder();
    void start_upload();
    void cancel_task();
    void choose_compress_source();
    void choose_compress_target();
    void start_compress_folder();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // GUI tests drive the helpers below through the harness.
    friend struct testing::WindowHarness;

    // How a background task starts: the bar's mode and the lines written before its worker runs.
    struct TaskStart {
        std::optional<int> bar_maximum{};  // determinate from 0 to this; nothing: indeterminate
        // Stages whose progress lines each count from the start again (a Drive import's
        // downloads, then its uploads); the bar runs once over all of them.
        int bar_stages = 1;
        // What the rate beside the bar counts; nothing: no rate (a scan).
        std::optional<RunRate::Unit> rate{};
        QString status{};    // for the status line, unless empty
        QString log_line{};  // for the log, unless empty
        // What a notification calls the run ("Upload"). Such a long run also keeps the computer
        // awake while it goes on. Empty: neither.
        QString run_name{};
        QString running{};                   // what closing the window would stop ("An upload")
        std::function<void()> on_failure{};  // undoes what a failure makes stale, before _on_error
    };

    // Layout and log.
    void _build_ui();
    void _fit_minimum_size();
    QWidget* _build_upload_tab();
    QWidget* _build_tools_tab();
    // Both show the progress lines still held for the next frame first, so the order holds.
    void _append_log(const QString& message);
    void _set_status(const QString& text);
    void _write_log(const QString& message);
    void _check_connection();

    // Assignment validation and preferences.
    bool _email_looks_complete() const;
    bool _assignment_fields_ready() const;
    void _on_assignment_fields_changed();
    void _on_field_focus_out_validate();
    void _on_assignment_commit_key();
    void _schedule_auto_validate();
    void _apply_validation_outcome(long long request_id, bool silent,
                                   const std::optional<nlohmann::json>& record,
                                   const QString& error);
    void _on_validated(const QString& message);
    void _on_validation_error(const QString& message, bool silent = false);
    void _load_prefs();
    void _save_prefs();

    // Background tasks, busy state and progress.
    bool _using_drive() const;
    bool _can_start_upload() const;
    void _refresh_upload_button();
    void _set_busy(bool busy);
    void _on_progress(const QString& message);
    // Shows the progress lines held since the last frame (see background_tasks.cpp).
    void _show_held_progress();
    void _on_error(const QString& message);
    // The one way a background task starts (protocol in background_tasks.cpp): work runs on the
    // task's own thread with every input captured by value; complete runs on the UI thread with
    // work's result; a failure of work goes to _on_error instead.
    template <typename Work, typename Complete>
    void _start_task(const TaskStart& start, Work work, Complete complete) {
        _run_task(start, [work = std::move(work), complete = std::move(complete)]() mutable {
            return std::function<void()>([complete, result = work()] { complete(result); });
        });
    }
    // Starts the task; what work returns is posted to the UI thread as the completion handler.
    void _run_task(const TaskStart& start, std::function<std::function<void()>()> work);
    // The steps every completion handler begins with; bar_value is where the bar is left.
    void _end_task(int bar_value = 0);
    void _set_bar_indeterminate();
    // Takes a reading of the running task's progress and shows its rate and time left.
    void _show_rate();
    void _set_rate_text(const QString& text);
    // Moves the bar for a progress line, never backwards (see background_tasks.cpp).
    void _advance_bar(long long count, std::optional<long long> total);
    // Tells the desktop how the run ended, if it was long and the window is not the active one.
    void _notify_run_end(const QString& text);
    // A task worker's ProgressCallback and CancelCheck: post to _on_progress, read _cancel.
    ProgressCallback _progress_poster() const;
    CancelCheck _cancel_reader() const;

    // Photos panel and upload run.
    int _count_images(const std::filesystem::path& folder) const;
    void _sync_upload_source_ui();
    void _finish_drive_scan(const uploader::DriveScan& scan);
    void _finish_drive_cancelled();
    void _on_complete(const uploader::UploadSummary& summary, bool drive);
    // Asks before a close would stop a running task; false keeps the window open.
    bool _may_close();

    // A folder dialog that opens where this chooser's last choice was, and remembers the new one.
    std::optional<QString> _choose_folder(const QString& title, const char* chooser);

    // Tools tab.
    void _on_compress_complete(const folder_compress::CompressSummary& summary,
                               const QString& report);

    QWidget* root;
    QFont log_font;
    AppOptions options_;
    std::shared_ptr<UiChannel> channel_;
    AppState state_;
    AppWidgets w_;
    FolderMemory folders_;
    std::shared_ptr<std::atomic<bool>> _cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread _thread;
    bool busy_ = false;
    QString run_name_;                  // the running task's TaskStart::run_name
    QString running_;                   // the running task's TaskStart::running
    std::function<void()> on_failure_;  // the running task's TaskStart::on_failure
    // An upload's or import's bytes, shared with its worker; the rate beside the bar and the
    // timer that refreshes it while a task runs.
    std::shared_ptr<uploader::TransferMeter> meter_;
    std::optional<RunRate> rate_;
    QTimer* rate_timer_ = nullptr;
    std::chrono::steady_clock::time_point task_started_;
    // Progress lines that arrived within a frame of the last ones shown, the timer that shows
    // them, and when lines were last shown.
    QStringList held_progress_;
    QTimer* progress_frame_ = nullptr;
    QElapsedTimer progress_shown_;
    int bar_maximum_ = 100;  // set by each upload start, kept through other tasks
    struct BarRun {
        int stages = 1;
        int stage = 0;
        std::optional<long long> last_count{}, last_total{};
    } bar_run_;
    bool log_empty_ = true;
    bool log_follows_ = true;             // the log shows its newest line
    bool status_follows_fields_ = false;  // the status line repeats the validation label
};

}  // namespace kestrova::app
