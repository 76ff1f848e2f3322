// The Upload tab's live runs: the watch until Stop, its status line and the photos it finds.
#include <climits>

#include <QCheckBox>
#include <QTimer>

#include "app/delivery_wait.h"
#include "app/path_text.h"
#include "app/photo_list.h"
#include "app/photos_card.h"
#include "app/run_controller.h"
#include "app/status_log.h"
#include "app/task_runner.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/delivery_lock.h"
#include "uploader/run/folder_watch.h"

namespace kestrova::app {

namespace {

// How long ago, as the live status line says it: "4 s", "3 min", "2 h 5 min".
QString ago_text(double seconds) {
    const long long whole = std::max(0LL, static_cast<long long>(seconds));
    if (whole < 60) return QStringLiteral("%1 s").arg(whole);
    if (whole < 3600) return QStringLiteral("%1 min").arg(whole / 60);
    return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole % 3600 / 60);
}

}  // namespace

// A live run: the watch engine of the command line's watch, which delivers what is there, then
// each photo that arrives, until Stop. Its network hold is bounded as the window's other runs'.
void RunController::_start_live(uploader::UploadPlan plan, uploader::Delivery delivery,
                                std::shared_ptr<uploader::TransferMeter> meter,
                                std::shared_ptr<uploader::DeliveryMemory> memory,
                                const QString& started) {
    delivery.clock = options_.clock;
    delivery.sleeper = options_.live.sleeper;
    uploader::WatchOptions watch;
    watch.settle_seconds = options_.live.settle_seconds;
    watch.look_interval_seconds = options_.live.look_interval_seconds;
    watch.max_offline_wait_seconds =
        60.0 * static_cast<double>(delivery.settings.offline_wait_minutes);
    watch.plan = plan.options;
    live_ = {.running = true};
    // Taken before the plan moves into the run.
    const std::size_t photo_count = plan.photos.size();
    tasks_.start_task(
        {.bar_maximum = _bar_count(photo_count),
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
                 pause_.reset();
                 budget_.reset();
                 emit run_changed();
             },
         .status_from_lines = false,
         .bar_follows_total = true,
         .state = QStringLiteral("Live")},
        [meter, memory, pause = pause_, budget = budget_, plan = std::move(plan),
         delivery = std::move(delivery), watch, receipts = receipts_dir(),
         data_dir = options_.prefs_file.parent_path()] {
            const auto lock = window_delivery_lock(delivery, data_dir);
            return uploader::run_with_receipt(
                receipts, uploader::receipt_head(delivery, plan.source, plan.folder), delivery,
                [&](const uploader::Delivery& run) {
                    return uploader::watch_folder(plan.folder, run, watch);
                });
        },
        [this](const uploader::UploadSummary& summary) { _on_complete(summary, false); });
    _show_live_status();
    live_timer_->start();
    emit run_changed();
}

void RunController::_follow_photos(const std::vector<ProgressEvent>& events) {
    if (!listing_) return;
    photo_list_.model().take(events);
    if (!live_.running) return;
    photos_.show_live_count(photo_list_.model().rowCount());
    QStringList failed;
    for (const ProgressEvent& event : events) {
        if (event.count && event.count->counts) {
            live_.delivered = event.count->counts->uploaded;
            live_.failed = event.count->counts->failed;
        }
        if (!event.is_photo_outcome()) continue;
        if (event.photo->state == PhotoState::delivered) live_.last_photo = options_.clock();
        if (event.photo->state == PhotoState::failed || event.photo->state == PhotoState::refused) {
            failed.push_back(qs(event.name + ": " + event.photo->error));
        }
    }
    // While the photographer shoots, the window is rarely in front: a photo that did not arrive
    // is told to the desktop, one notice for the photos of one moment.
    if (!failed.isEmpty() && !live_.stopping) {
        tasks_.notify_unless_active(
            failed.size() == 1
                ? QStringLiteral("A photo was not delivered — %1").arg(failed.front())
                : QStringLiteral("%1 photos were not delivered — first %2")
                      .arg(failed.size())
                      .arg(failed.front()));
    }
    _show_live_status();
}

void RunController::_show_live_status() {
    // A paused or stopping run says so in its own words.
    if (!live_.running || live_.stopping || paused()) return;
    const QString last =
        live_.last_photo
            ? QStringLiteral("last photo %1 ago")
                  .arg(ago_text(
                      std::chrono::duration<double>(options_.clock() - *live_.last_photo).count()))
            : QStringLiteral("no photo delivered yet");
    status_log_._set_status(QStringLiteral("Live — %1 delivered, %2 sending, %3 failed · %4")
                                .arg(live_.delivered)
                                .arg(photo_list_.model().on_its_way())
                                .arg(live_.failed)
                                .arg(last));
}

}  // namespace kestrova::app
