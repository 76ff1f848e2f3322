#pragma once

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QFont>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include "app/dialogs.h"
#include "app/ui_thread.h"
#include "platform.h"
#include "progress.h"
#include "uploader/summary.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace kestrova::app {

// What the window needs from outside that tests replace: where the preferences live, who answers
// dialogs, and which platform's text line ending the preferences file uses.
struct AppOptions {
    std::filesystem::path prefs_file;
    std::shared_ptr<Dialogs> dialogs;
    Platform platform = current_platform();
};

// The controller's own fields, owned by the UI thread.
struct AppState {
    nlohmann::json validation;  // the confirmed assignment record, or null
    std::optional<std::filesystem::path> folder_path;
    nlohmann::json drive_images = nlohmann::json::array();
    std::string drive_folder_name;
    std::optional<std::filesystem::path> compress_source_path;
    std::optional<std::filesystem::path> compress_target_path;
    long long _validation_request_id = 0;
};

// The widgets the controller keeps. The labels and entries here are the window's text variables:
// writing one changes what it shows, and typing into an entry writes it.
struct AppWidgets {
    QTabWidget* notebook = nullptr;
    QLineEdit* event_code_entry = nullptr;     // event_code_var
    QLineEdit* email_entry = nullptr;          // email_var
    QLabel* validation_label = nullptr;        // validation_var
    QComboBox* upload_source_combo = nullptr;  // upload_source_var
    QFrame* upload_local_frame = nullptr;
    QFrame* upload_drive_frame = nullptr;
    QLabel* folder_label = nullptr;        // folder_var
    QLineEdit* drive_url_entry = nullptr;  // drive_url_var
    QLabel* file_count_label = nullptr;    // file_count_var
    QPushButton* upload_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QLabel* compress_source_label = nullptr;      // compress_source_var
    QLabel* compress_target_label = nullptr;      // compress_target_var
    QComboBox* compress_quality_combo = nullptr;  // compress_quality_var
    QPushButton* compress_btn = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status_label = nullptr;  // status_var
    QPlainTextEdit* log = nullptr;
};

// The one window of the program. Its handlers are split by concern over several source files:
// layout, assignment, background tasks, photos panel and tools tab.
class PhotographerDesktopApp : public QObject {
    Q_OBJECT

  public:
    PhotographerDesktopApp(QWidget* root, const QFont& log_font, AppOptions options);
    ~PhotographerDesktopApp() override;

    const AppState& state() const { return state_; }
    const AppWidgets& widgets() const { return w_; }
    // True while a thread this window started (task, validation, connection check) still runs.
    bool threads_alive() const { return channel_->threads_alive() > 0; }

    // Layout and log.
    void _build_ui();
    void _append_log(const QString& message);
    void _check_connection();

    // Assignment validation and preferences.
    bool _email_looks_complete() const;
    bool _assignment_fields_ready() const;
    void _on_assignment_fields_changed();
    bool _on_field_focus_out_validate();
    void _on_assignment_commit_key();
    void _schedule_auto_validate();
    void validate_assignment(bool silent = false);
    void _on_validated(const QString& message);
    void _on_validation_error(const QString& message, bool silent = false);
    void _load_prefs();
    void _enable_field_validation();
    void _save_prefs();

    // Background tasks, busy state and progress.
    bool _using_drive() const;
    bool _can_start_upload() const;
    void _refresh_upload_button();
    bool _is_busy() const { return busy_; }
    void _set_busy(bool busy);
    void cancel_task();
    void _on_progress(const QString& message);
    void _on_error(const QString& message);

    // Photos panel and upload run.
    void choose_folder();
    void _sync_upload_source_ui();
    void scan_drive_folder();
    void _finish_drive_scan(const nlohmann::json& result);
    void _finish_drive_cancelled();
    void start_upload();
    void _on_complete(const uploader::UploadSummary& summary);

    // Tools tab.
    void choose_compress_source();
    void choose_compress_target();
    void start_compress_folder();
    void _on_compress_complete(const QString& report);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* _build_upload_tab();
    QWidget* _build_tools_tab();

    void _set_status(const QString& text);
    void _apply_validation_outcome(long long request_id, bool silent,
                                   const std::optional<nlohmann::json>& record,
                                   const QString& error);
    // Runs work on a thread of its own as the background task; work posts its own ending.
    void _start_task(std::function<void()> work);
    // The steps every completion handler begins with; bar_value is where the bar is left.
    void _end_task(int bar_value = 0);
    void _set_bar_indeterminate();
    // A task worker's ProgressCallback and CancelCheck: post to _on_progress, read _cancel.
    ProgressCallback _progress_poster() const;
    CancelCheck _cancel_reader() const;
    // Posts _on_error with a failure's message; safe from the task's thread.
    static void _post_error(const std::shared_ptr<UiChannel>& channel, PhotographerDesktopApp* self,
                            const std::exception_ptr& failure);
    int _count_images(const std::filesystem::path& folder) const;

    QWidget* root;
    QFont log_font;
    AppOptions options_;
    std::shared_ptr<UiChannel> channel_;
    AppState state_;
    AppWidgets w_;
    std::shared_ptr<std::atomic<bool>> _cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread _thread;
    bool busy_ = false;
    int bar_maximum_ = 100;  // set by each upload start, kept through other tasks
    bool log_empty_ = true;
};

}  // namespace kestrova::app
