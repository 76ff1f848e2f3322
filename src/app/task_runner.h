#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "app/app_options.h"
#include "app/run_rate.h"
#include "app/run_strip.h"
#include "app/ui_thread.h"
#include "run/progress.h"
#include "uploader/run/summary.h"
#include "uploader/transfer/transfer_meter.h"

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace kestrova::testing {
struct WindowHarness;
}

namespace kestrova::app {

class StatusLog;

// A run longer than this that ends while the window is not the active one is announced to the
// desktop.
inline constexpr std::chrono::seconds LONG_RUN{30};

// The window's long jobs: at most one background task at a time, on a thread of its own, with
// the busy state, the progress bar and the rate beside it, and Cancel. The panels start their
// tasks here; the runner ends each one itself before the panel's completion handler runs.
class TaskRunner : public QObject {
    Q_OBJECT

  public:
    // How a background task starts: the bar's mode and the lines written before its worker runs.
    struct TaskStart {
        std::optional<int> bar_maximum{};  // determinate from 0 to this; nothing: indeterminate
        // The stages whose counted lines move the bar, in the order they come; each counts from
        // the start again (a Drive import's downloads, then its uploads), and the bar runs once
        // over all of them.
        std::vector<ProgressStage> bar_stages{};
        // What the rate beside the bar counts; nothing: no rate (a scan).
        std::optional<RunRate::Unit> rate{};
        // The bytes an upload moves, shared with its worker; the rate reads them.
        std::shared_ptr<uploader::TransferMeter> meter{};
        QString status{};    // for the status line, unless empty
        QString log_line{};  // for the log, unless empty
        // What a notification calls the run ("Upload"). Such a long run also keeps the computer
        // awake while it goes on. Empty: neither.
        QString run_name{};
        QString running{};                   // what closing the window would stop ("An upload")
        QString failure_title{};             // the error dialog's title if it fails
        std::function<void()> on_failure{};  // undoes what a failure makes stale, before _on_error
        // Whether the counted lines write the status line; a live run writes its own.
        bool status_from_lines = true;
        // The bar's maximum grows with the counts' total (a live run finds photos as it goes).
        bool bar_follows_total = false;
        // The strip's words for the task while it goes ("Sending", "Live", "Scanning").
        QString state{};
    };

    // The row of the bar and the rate is made without a parent; the window places it.
    TaskRunner(QWidget* root, StatusLog& status_log, std::shared_ptr<UiChannel> channel,
               const AppOptions& options);
    // A task still running is abandoned: it is asked to stop and its thread left to finish on
    // its own; the window has closed the channel, so nothing it posts arrives any more.
    ~TaskRunner() override;

    QWidget* widget() const { return strip_->widget(); }
    RunStrip& strip() const { return *strip_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* rate_label() const { return rate_label_; }
    // The running upload's bytes, as the rate beside the bar reads them; none otherwise.
    const uploader::TransferMeter* meter() const { return meter_.get(); }

    bool _is_busy() const { return busy_; }
    // Sets the task buttons of every panel for the busy state.
    void _set_busy(bool busy);
    // A panel's task buttons, set by _set_busy; added once, when the panel is built.
    void follow_busy(std::function<void(bool busy)> follower) {
        busy_followers_.push_back(std::move(follower));
    }

    // The command of every Cancel button; what the status line and the log then say.
    void cancel_task(const QString& text = QStringLiteral("Cancellation requested…"));
    // Each batch of progress events as the window shows it (see _show_held_progress), for the
    // panels that follow a run's photos.
    void follow_progress(std::function<void(const std::vector<ProgressEvent>&)> follower) {
        progress_followers_.push_back(std::move(follower));
    }
    // The UI-thread half of a task's progress sink.
    void _on_progress(const ProgressEvent& event);
    // The completion handler of a task whose work failed.
    void _on_error(const QString& message);
    // Asks before a close would stop a running task; false keeps the window open.
    bool may_close();

    // The one way a background task starts (protocol in task_runner.cpp): work runs on the
    // task's own thread with every input captured by value; on the UI thread the runner ends the
    // task and then calls complete with work's result; a failure of work goes to _on_error
    // instead. An upload's bar is left at its summary's count, a cancelled one where it stopped;
    // every other task's at 0.
    template <typename Work, typename Complete>
    void start_task(const TaskStart& start, Work work, Complete complete) {
        _run_task(start, [this, work = std::move(work), complete = std::move(complete)]() mutable {
            return std::function<void()>([this, complete, result = work()] {
                _end_task(_bar_at_end(result));
                complete(result);
            });
        });
    }
    // What the running task's current stage still has to do: its last count against its total
    // (the bar's maximum before the first count).
    long long still_to_do() const;

    // An idle bar back at 0, as a new assignment starts afresh; a running task keeps its bar.
    void reset_bar();
    // Tells the desktop how the run ended, if it was long and the window is not the active one.
    void notify_run_end(const QString& text);
    // Tells the desktop now, if the window is not the active one.
    void notify_unless_active(const QString& text);
    // A task worker's progress sink and CancelCheck: post to _on_progress, read _cancel.
    ProgressSink progress_poster() const;
    CancelCheck cancel_reader() const;
    // Whether the running task keeps the computer awake: a paused run lets it sleep.
    void keep_awake(bool awake);
    // The running upload is paused: the strip says so in place of the rate, and the counted
    // lines of the photos still finishing do not overwrite the status line's "Paused".
    void set_paused(bool paused);

  private:
    friend struct testing::WindowHarness;

    // The steps every task's ending begins with; bar_value is where the bar is left, and without
    // one (a cancelled run) the bar stays where the run stopped.
    void _end_task(std::optional<int> bar_value = 0);
    static std::optional<int> _bar_at_end(const uploader::UploadSummary& summary) {
        if (summary.cancelled) return std::nullopt;
        return static_cast<int>(std::min<long long>(summary.total_files, INT_MAX));
    }
    template <typename Result>
    static std::optional<int> _bar_at_end(const Result&) {
        return 0;
    }

    // Starts the task; what work returns is posted to the UI thread as the completion handler.
    void _run_task(const TaskStart& start, std::function<std::function<void()>()> work);
    // Shows the progress events held since the last frame (see task_runner.cpp).
    void _show_held_progress();
    void _set_bar_indeterminate();
    // Takes a reading of the running task's progress and shows its rate and time left.
    void _show_rate();
    // The strip's count, state and failures as the task stands.
    void _show_strip();
    // Moves the bar for a counted event, never backwards (see task_runner.cpp).
    void _advance_bar(const ProgressEvent& event);

    QWidget* root_;
    StatusLog& status_log_;
    std::shared_ptr<UiChannel> channel_;
    const AppOptions& options_;
    std::unique_ptr<RunStrip> strip_;
    QProgressBar* progress_ = nullptr;
    QLabel* rate_label_ = nullptr;
    std::vector<std::function<void(bool)>> busy_followers_;
    std::vector<std::function<void(const std::vector<ProgressEvent>&)>> progress_followers_;
    bool status_from_lines_ = true;  // the running task's TaskStart::status_from_lines
    // How the running task stands, for the strip.
    struct Standing {
        QString state{};  // TaskStart::state
        bool paused = false;
        NetworkNews network = NetworkNews::none;  // waiting or login_page while a hold is on
        long long failed = 0;
        QString rate{};  // the last reading's rate and time left
    } standing_;

    std::shared_ptr<std::atomic<bool>> _cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread _thread;
    bool busy_ = false;
    QString run_name_;                  // the running task's TaskStart::run_name
    bool awake_held_ = false;           // the computer is kept awake for the running task
    QString running_;                   // the running task's TaskStart::running
    QString failure_title_;             // the running task's TaskStart::failure_title
    std::function<void()> on_failure_;  // the running task's TaskStart::on_failure
    // An upload's or import's bytes, shared with its worker; the rate beside the bar and the
    // timer that refreshes it while a task runs.
    std::shared_ptr<uploader::TransferMeter> meter_;
    std::optional<RunRate> rate_;
    QTimer* rate_timer_ = nullptr;
    std::chrono::steady_clock::time_point task_started_;
    // Progress events that arrived within a frame of the last ones shown, the timer that shows
    // them, and when events were last shown.
    std::vector<ProgressEvent> held_progress_;
    QTimer* progress_frame_ = nullptr;
    QElapsedTimer progress_shown_;
    int bar_maximum_ = 100;  // set by each upload start, kept through other tasks
    struct BarRun {
        std::vector<ProgressStage> stages{};
        bool follows_total = false;
        std::optional<long long> last_done{}, last_total{};
    } bar_run_;
};

}  // namespace kestrova::app
