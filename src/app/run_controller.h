#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/app_options.h"
#include "app/confirmation_text.h"
#include "app/photo_list.h"
#include "app/ui_thread.h"
#include "run/progress.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery.h"
#include "uploader/run/summary.h"
#include "uploader/transfer/rate_limit.h"
#include "uploader/transfer/run_pause.h"
#include "uploader/transfer/transfer_meter.h"

class QTimer;

namespace kestrova::testing {
struct WindowHarness;
}

namespace kestrova::app {

class AssignmentCard;
class FolderChooser;
class PhotoList;
class PhotosCard;
class StatusLog;
class TaskRunner;

// The Upload tab's runs, without widgets of its own: a run's plan, its confirmation, its
// Delivery and its start; a live run's status; pause; the report at the end; sending the failed
// ones again and resuming a delivery that was cut off (run_again.cpp); a live run's watch and
// status (run_live.cpp).
//
//   start_upload: checks -> plan (a folder: listed, counted and made into the list's rows off
//     the UI thread) -> _confirm_start:
//     question -> Delivery -> task (or a live task)
//   while it runs: events move the photo list; pause and resume; Cancel or Stop
//   _on_complete: the names delivered, the list's end, status, log, notice, report
class RunController : public QObject {
    Q_OBJECT

  public:
    // What the runs know between them, owned by the UI thread.
    struct State {
        // photo_name_key of the names the service holds for the assignment: those it listed
        // when it confirmed it, and those the runs since have delivered.
        std::set<std::string> delivered_names;
        std::filesystem::path last_receipt;  // the receipt of the window's last run, if any
        // A delivery the photographer chose to resume: it starts once the assignment of its
        // event is confirmed.
        std::optional<std::filesystem::path> resume_folder;
    };

    RunController(AssignmentCard& card, PhotosCard& photos, PhotoList& photo_list,
                  TaskRunner& tasks, StatusLog& status_log, const FolderChooser& folders,
                  std::shared_ptr<UiChannel> channel, const AppOptions& options);

    const State& state() const { return state_; }
    // An upload runs that can be paused (a scan or a compression cannot).
    bool pausable() const { return pause_ != nullptr; }
    bool paused() const { return pause_ && pause_->paused(); }
    // A live run goes on: its Cancel is Stop.
    bool live() const { return live_.running; }
    // Start upload is listing the folder, before its question.
    bool planning() const { return planning_; }

    // The speed limit, in bytes per second (0: none, which leaves the upload_limit setting's):
    // for the next run, and for the running one from its next bytes on.
    void set_speed_limit(double bytes_per_second);

    // The command of Start upload.
    void start_upload();
    // The command of Cancel (Stop for a live run).
    void cancel();
    // The command of Pause / Resume: no new photo starts while paused.
    void toggle_pause();
    // Starts a run of exactly the photos that failed or were not sent in the last run's receipt,
    // as their files are now, from the folder of that run.
    void send_failed_again();
    // Where the runs' receipts are kept.
    std::filesystem::path receipts_dir() const;
    // At start: offers, once, to resume the newest delivery whose run was cut off.
    void offer_resume();

  signals:
    // Pause, live or the run itself changed: the buttons' words may differ now.
    void run_changed();

  private:
    friend struct testing::WindowHarness;

    // The run of a confirmed plan (the common end of start_upload, resuming and sending again);
    // the log line begins with heading.
    // again: the failed ones of the run the list shows, sent again; the list keeps the rest.
    // What the listing thread works out from a listed folder, so that the UI thread does not go
    // through every name again: the counts, and the list's rows as the service is known to hold.
    struct _Listed {
        SendCounts counts;
        std::vector<PhotoRow> rows;
    };
    // listed: the plan's, when made off the UI thread; else made here.
    void _start_run(uploader::UploadPlan plan, bool live, const QString& heading,
                    bool again = false, std::optional<_Listed> listed = {});
    // The list and the send-again source belong to one event and one folder (or scan): another
    // one, chosen between runs, clears them.
    void _forget_shown_run();
    // A count as the bar's maximum takes it.
    static int _bar_count(std::size_t count);
    // The question about a plan, then its run.
    // listed: the plan's counts and rows, when made off the UI thread.
    void _confirm_start(uploader::UploadPlan plan, std::optional<_Listed> listed = {});
    void _start_live(uploader::UploadPlan plan, uploader::Delivery delivery,
                     std::shared_ptr<uploader::TransferMeter> meter,
                     std::shared_ptr<uploader::DeliveryMemory> memory, const QString& started);
    void _on_complete(const uploader::UploadSummary& summary, bool drive);
    // Goes on with a delivery to resume once its assignment is confirmed.
    void _resume_if_pending();
    void _follow_photos(const std::vector<ProgressEvent>& events);
    void _show_live_status();

    std::shared_ptr<UiChannel> channel_;
    AssignmentCard& card_;
    PhotosCard& photos_;
    PhotoList& photo_list_;
    TaskRunner& tasks_;
    StatusLog& status_log_;
    const FolderChooser& folders_;
    const AppOptions& options_;
    double limit_ = 0;
    bool planning_ = false;
    long long newest_plan_ = 0;
    // The running upload's speed limit, shared with its worker, and the setting it stands in for
    // when no limit is chosen; none while no upload runs.
    std::shared_ptr<uploader::SharedRateLimit> budget_;
    double setting_limit_ = 0;
    bool listing_ = false;  // an upload runs and its events move the list
    bool again_ = false;    // the running upload sends the failed ones of the list again
    QString shown_event_;   // the event of the run the list shows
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
