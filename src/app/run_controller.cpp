// The Upload tab's runs: start, live status, pause and the report at the end.
#include "app/run_controller.h"

#include <climits>

#include <QCheckBox>
#include <QTimer>

#include "app/assignment_card.h"
#include "app/confirmation_text.h"
#include "app/counts_text.h"
#include "app/delivery_wait.h"
#include "app/folder_chooser.h"
#include "app/path_text.h"
#include "app/photo_list.h"
#include "app/photos_card.h"
#include "app/run_report.h"
#include "app/status_log.h"
#include "app/task_runner.h"
#include "uploader/plan/name_clashes.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/folder_upload.h"

namespace kestrova::app {

namespace {

// The name a photo is sent under: the last part of the name its lines show.
std::string file_name_of(const std::string& shown) {
    const auto slash = shown.find_last_of("/\\");
    return slash == std::string::npos ? shown : shown.substr(slash + 1);
}

}  // namespace

RunController::RunController(AssignmentCard& card, PhotosCard& photos, PhotoList& photo_list,
                             TaskRunner& tasks, StatusLog& status_log, const FolderChooser& folders,
                             std::shared_ptr<UiChannel> channel, const AppOptions& options)
    : channel_(std::move(channel)),
      card_(card),
      photos_(photos),
      photo_list_(photo_list),
      tasks_(tasks),
      status_log_(status_log),
      folders_(folders),
      options_(options) {
    tasks_.follow_progress(
        [this](const std::vector<ProgressEvent>& events) { _follow_photos(events); });
    live_timer_ = new QTimer(this);
    live_timer_->setInterval(1000);
    connect(live_timer_, &QTimer::timeout, this, [this] { _show_live_status(); });
    connect(&card_, &AssignmentCard::assignment_confirmed, this, [this] {
        // The names the service holds for this assignment, as the confirmation counts them.
        state_.delivered_names.clear();
        for (const std::string& name : card_.assignment()->uploaded_filenames) {
            state_.delivered_names.insert(uploader::photo_name_key(name));
        }
    });
    connect(&card_, &AssignmentCard::assignment_confirmed, this, [this] {
        if (!shown_event_.isEmpty() && card_.event_code() != shown_event_) _forget_shown_run();
    });
    connect(&photos_, &PhotosCard::photos_replaced, this, [this] { _forget_shown_run(); });
    connect(&card_, &AssignmentCard::assignment_confirmed, this, [this] { _resume_if_pending(); });
}

int RunController::_bar_count(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, INT_MAX / 2));
}

void RunController::_forget_shown_run() {
    // A running upload's list stays its own until it ends.
    if (tasks_._is_busy()) return;
    photo_list_.clear();
    state_.last_receipt.clear();
    shown_event_.clear();
}

void RunController::start_upload() {
    if (tasks_._is_busy()) return;
    if (!card_.assignment()) {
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
    const PhotosCard::State& source = photos_.state();
    const bool drive = photos_._using_drive();
    // The confirmation and the run share this one plan: the run sends exactly what was asked.
    uploader::UploadPlan plan;
    if (drive) {
        if (source.drive_images.empty()) {
            options_.dialogs->warning(QStringLiteral("Upload"),
                                      QStringLiteral("Scan a Google Drive folder first."));
            return;
        }
        plan = uploader::plan_drive(source.drive_images, source.drive_folder_name,
                                    photos_.choice().plan_options());
    } else {
        if (!source.folder_path) {
            options_.dialogs->warning(QStringLiteral("Upload"),
                                      QStringLiteral("Choose a photo folder first."));
            return;
        }
        // A card of tens of thousands of photos takes a while to list: off the UI thread, so the
        // window goes on answering; Start waits meanwhile.
        if (planning_) return;
        planning_ = true;
        const long long planning_id = ++newest_plan_;
        emit run_changed();
        UiChannel::start_detached(
            channel_,
            [channel = channel_, self = this, planning_id, folder = *source.folder_path,
             options = photos_.choice().plan_options(), delivered = state_.delivered_names] {
                uploader::UploadPlan listed;
                try {
                    listed = uploader::plan_folder(folder, options);
                } catch (const std::exception&) {
                    // A folder that cannot be listed holds no image files.
                }
                // The question's counts and the list's rows go through every name: here too, not on
                // the UI thread.
                _Listed made{.counts = count_sends(listed, delivered)};
                {
                    // Freed before the hand-over, so that this thread's frees do not contend
                    // with the UI thread's work on the same heap.
                    uploader::UploadPlan marked = listed;
                    uploader::mark_already_uploaded(marked, delivered);
                    made.rows = PhotoListModel::rows_of_plan(marked);
                }
                channel->post_to_ui([self, planning_id, listed = std::move(listed),
                                     made = std::move(made)]() mutable {
                    if (planning_id != self->newest_plan_) return;
                    self->planning_ = false;
                    emit self->run_changed();
                    self->_confirm_start(std::move(listed), std::move(made));
                });
            });
        return;
    }
    _confirm_start(std::move(plan));
}

void RunController::_confirm_start(uploader::UploadPlan plan, std::optional<_Listed> listed) {
    // The source may have changed while the folder was listed; the plan is what was asked for.
    if (tasks_._is_busy() || !card_.assignment()) return;
    const PhotosCard::State& source = photos_.state();
    const bool drive = plan.from_drive;
    // A live run may start before the first photo is taken.
    if (!drive && plan.photos.empty() && plan.left_out.empty() &&
        !photos_.live_check()->isChecked()) {
        options_.dialogs->warning(QStringLiteral("Upload"),
                                  QString::fromUtf8(uploader::NO_IMAGE_FILES_IN_FOLDER));
        return;
    }
    const bool live = !drive && photos_.live_check()->isChecked();
    const uploader::Assignment& assignment = *card_.assignment();
    const QString question =
        start_question({.plan = plan,
                        .delivered = state_.delivered_names,
                        .event_name = qs(assignment.event_name.value_or("")),
                        .drive_folder_name = qs(source.drive_folder_name),
                        .photo_quality = assignment.photo_quality,
                        .metered = options_.connection_metered && options_.connection_metered(),
                        .live = live,
                        .counts = listed ? std::optional(listed->counts) : std::nullopt});
    if (!options_.dialogs->ask_yes_no(QStringLiteral("Start upload"), question,
                                      Dialogs::DefaultAnswer::yes))
        return;
    if (!drive) {
        // The folder sent to an event is one of its recent ones, even if chosen before the event.
        folders_.memory().remember_recent(card_.event_code(), qstring_from_path(plan.folder));
    }
    _start_run(std::move(plan), live, QStringLiteral("Upload started"), false, std::move(listed));
}

void RunController::_start_run(uploader::UploadPlan plan, bool live, const QString& heading,
                               bool again, std::optional<_Listed> listed) {
    const std::filesystem::path data_dir = options_.prefs_file.parent_path();
    if (!agree_to_wait_for_other_delivery(*options_.dialogs, data_dir,
                                          card_.event_code().toStdString(),
                                          card_.email().toStdString())) {
        return;
    }
    const bool drive = plan.from_drive;
    const std::size_t count = plan.photos.size();
    const auto meter = std::make_shared<uploader::TransferMeter>();
    uploader::Delivery delivery = uploader::make_delivery(
        card_.event_code().toStdString(), card_.email().toStdString(), *card_.assignment());
    delivery.cancel_check = tasks_.cancel_reader();
    delivery.on_event = tasks_.progress_poster();
    delivery.meter = meter.get();
    delivery.behind_login_page = options_.behind_captive_portal;
    // The run's own budget, so that a limit chosen while it goes holds it from then on.
    setting_limit_ = delivery.settings.upload_limit;
    budget_ = std::make_shared<uploader::SharedRateLimit>(limit_ > 0 ? limit_ : setting_limit_);
    delivery.limit = budget_.get();
    pause_ = std::make_shared<uploader::RunPause>();
    delivery.pause = pause_.get();
    // What this computer delivered to the event: the run reads it and adds to it on its thread.
    const auto memory = std::make_shared<uploader::DeliveryMemory>(
        uploader::DeliveryMemory::file_for(data_dir, delivery.event_code, delivery.email));
    delivery.memory = memory.get();
    if (!listed) {
        // The list starts as the confirmation counted: what the service is known to hold is
        // already there; the run's own look at the service comes later.
        uploader::UploadPlan marked = plan;
        uploader::mark_already_uploaded(marked, state_.delivered_names);
        listed = _Listed{.counts = count_sends(plan, state_.delivered_names),
                         .rows = PhotoListModel::rows_of_plan(marked)};
    }
    const QString started = run_started_line(heading, listed->counts,
                                             drive ? qs(plan.source) : QStringLiteral("this PC"),
                                             delivery.settings.upload_workers);
    {
        again_ = again && photo_list_.model().rowCount() > 0;
        if (again_) {
            photo_list_.start_again(std::move(listed->rows));
        } else {
            photo_list_.start(std::move(listed->rows), plan.folder);
        }
        listing_ = true;
        shown_event_ = card_.event_code();
    }
    if (live) {
        _start_live(std::move(plan), std::move(delivery), meter, memory, started);
        return;
    }
    // The photos this run is to send, which become delivered names once it ends: gathered by
    // the run's thread, and read here only after it has ended.
    const auto sends = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    tasks_.start_task(
        {.bar_maximum = _bar_count(count),
         .bar_stages = drive ? std::vector{ProgressStage::download, ProgressStage::upload}
                             : std::vector{ProgressStage::upload},
         .rate = RunRate::Unit::bytes,
         .meter = meter,
         .log_line = started,
         .run_name = drive ? QStringLiteral("Import") : QStringLiteral("Upload"),
         .running = drive ? QStringLiteral("A Google Drive import") : QStringLiteral("An upload"),
         .failure_title =
             drive ? QStringLiteral("Google Drive import failed") : QStringLiteral("Upload failed"),
         .on_failure =
             [this] {
                 listing_ = false;
                 pause_.reset();
                 budget_.reset();
                 emit run_changed();
             },
         .state = QStringLiteral("Sending")},
        // The meter goes along: the delivery only points at it.
        [meter, memory, pause = pause_, budget = budget_, plan = std::move(plan),
         delivery = std::move(delivery), receipts = receipts_dir(), data_dir, sends] {
            for (const uploader::PlannedPhoto& photo : plan.photos) {
                if (photo.decision == uploader::PlanDecision::send) {
                    sends->emplace_back(photo.name, photo.file_name);
                }
            }
            const auto lock = window_delivery_lock(delivery, data_dir);
            return uploader::upload_plan_with_receipt(plan, delivery, receipts);
        },
        [this, drive, sends](const uploader::UploadSummary& summary) {
            // After a run that went to its end, each photo it sent without a failure is on the
            // service; a cancelled run leaves unknown which were, so it adds none.
            if (!summary.cancelled) {
                std::set<std::string> failed;
                for (const auto& failure : summary.failures) failed.insert(failure.filename);
                for (const auto& [name, file_name] : *sends) {
                    if (!failed.contains(name)) {
                        state_.delivered_names.insert(uploader::photo_name_key(file_name));
                    }
                }
            }
            _on_complete(summary, drive);
        });
    emit run_changed();
}

void RunController::cancel() {
    if (!live_.running) {
        tasks_.cancel_task();
        return;
    }
    // Stop is how a live run ends: the photos on their way still arrive and count.
    live_.stopping = true;
    live_timer_->stop();
    tasks_.cancel_task(QStringLiteral("Stopping — photos on their way finish first…"));
}

void RunController::toggle_pause() {
    if (!pause_ || !tasks_._is_busy()) return;
    if (pause_->paused()) {
        pause_->resume();
        tasks_.keep_awake(true);
        tasks_.set_paused(false);
        status_log_._set_status(QStringLiteral("Resumed — delivery goes on"));
        emit run_changed();
        return;
    }
    pause_->pause();
    // A paused run moves nothing, so the computer may sleep; Resume keeps it awake again.
    tasks_.keep_awake(false);
    tasks_.set_paused(true);
    const QString paused = QStringLiteral("Paused — %1 still to send")
                               .arg(count_text(tasks_.still_to_do(), "photo", "photos"));
    status_log_._set_status(paused);
    status_log_._append_log(paused);
    emit run_changed();
}

void RunController::set_speed_limit(double bytes_per_second) {
    limit_ = bytes_per_second;
    if (budget_) budget_->set_rate(limit_ > 0 ? limit_ : setting_limit_);
}

void RunController::_on_complete(const uploader::UploadSummary& summary, bool drive) {
    pause_.reset();
    budget_.reset();
    const bool live = live_.running;
    live_ = {};
    live_timer_->stop();
    if (listing_) photo_list_.model().finish(live);
    listing_ = false;
    if (live) {
        // What a live run delivered is on the service, whatever else its end cut off.
        for (int row = 0; row < photo_list_.model().rowCount(); ++row) {
            const PhotoRow& photo = photo_list_.model().photo(row);
            if (photo.state == PhotoState::delivered) {
                state_.delivered_names.insert(uploader::photo_name_key(file_name_of(photo.name)));
            }
        }
    }
    emit run_changed();
    RunReport shown = run_report(summary, drive);
    const bool sent_again = std::exchange(again_, false);
    if (sent_again) {
        // The list shows the whole folder again, each photo as it now stands; the report says
        // both what this run did and where the folder is.
        const QString folder = again_line(summary, photo_list_.model().on_the_service(),
                                          photo_list_.model().rowCount());
        shown.text = folder + QStringLiteral("\n\n") + shown.text;
        shown.overview = folder + QStringLiteral("\n\n") + shown.overview;
    }
    status_log_._set_status(run_digest(summary));
    tasks_.notify_run_end(run_end_notice(summary, drive));
    status_log_._append_log(QString());
    status_log_._append_log(shown.text);
    if (!summary.receipt.empty()) {
        // What is sent again comes from the folder's run, whose receipt has every photo; the
        // list says which of them have arrived since.
        if (!sent_again) state_.last_receipt = summary.receipt;
        shown.open_receipt = [open = options_.open_file, file = summary.receipt] { open(file); };
        shown.receipt_path = qstring_from_path(summary.receipt);
        // A Drive import's photos are not on this computer to be sent again.
        if (!drive && summary.failed + summary.not_sent > 0 &&
            photo_list_.model().to_send_again() > 0) {
            shown.send_failed_again = [this] {
                QTimer::singleShot(0, this, [this] { send_failed_again(); });
            };
        }
    }
    options_.dialogs->report(shown);
}

}  // namespace kestrova::app
