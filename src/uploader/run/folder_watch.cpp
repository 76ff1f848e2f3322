#include "uploader/run/folder_watch.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "files/card_clutter.h"
#include "files/photo_completeness.h"
#include "platform/unicode_forms.h"
#include "text/ascii_text.h"
#include "text/utf8_path.h"
#include "uploader/plan/name_clashes.h"
#include "uploader/run/delivery_run.h"
#include "uploader/run/folder_upload.h"
#include "uploader/run/pool_tasks.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr double FIRST_RETRY_SECONDS = 30;
constexpr double LONGEST_RETRY_SECONDS = 600;
constexpr double CANCEL_LOOK_SECONDS = 0.1;  // how soon a wait between looks sees Ctrl-C
constexpr std::size_t SIZE_SAMPLE = 40;      // waiting photos whose sizes set the parallel uploads
constexpr const char* NOT_SENT = "Not delivered: the watch ended first";
// How often photos a pick filter left out are asked again, for a rating or label given since in
// a sidecar (a change to the photo itself is seen at once).
constexpr double PICKS_LOOK_SECONDS = 10;
constexpr const char* REMOVED = "Removed from the folder before it was delivered";
constexpr const char* CHANGED_AFTER_DELIVERY =
    "changed after it was delivered — not sent again: the service keeps the copy it has under "
    "this name";

bool is_jpeg_name(const fs::path& path) {
    const std::string extension = ascii_lower(utf8_of(path.extension()));
    return extension == ".jpg" || extension == ".jpeg";
}

// The life of one file under watch:
//   settling --(unchanged for the settle time)--> waiting --> sending --> delivered | failed
//   settling --(name already at the service)--> skipped
//   settling --(its plan refuses it, or its name is taken by another photo of the tree)--> refused
//   settling --(a JPEG whose end is still missing)--> unfinished --(changed)--> settling
//   waiting, failed --(changed)--> settling;  failed --(its retry pause is over)--> waiting
// A writer (a camera's Wi-Fi transfer, tethering software) may pause far longer than any settle
// time, so a JPEG is sent only once its end-of-image marker is there. A failure of the file
// itself (cut short, damaged) waits for the file to change; no pause makes it whole.
// Delivered and skipped photos leave the watch's list, keeping only their counts and names, and the
// tree source stops examining them. Card clutter and photos the pick filter leaves out leave it
// too, without an outcome; one picked later (its XMP or sidecar changed) comes back as settling.
// A file whose name starts with a dot is a writer's temporary one and is never watched: the
// photo it is renamed to is. A change to them or to a refused photo is not sent: the
// service keeps one photo per name, and that name is taken. Each stage's photo has its state in
// the run's vocabulary: settling and waiting are waiting, sending is preparing or sending (its
// steps tell), and the others are outcomes.
enum class Stage { settling, unfinished, waiting, sending, failed, refused };

struct Tracked {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    SteadyClock::time_point unchanged_since;
    Stage stage = Stage::settling;
    int failures = 0;
    SteadyClock::time_point retry_at;
    std::string error;
};

SteadyClock::duration seconds(double value) {
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(value));
}

// One pool of upload threads serves the whole watch, so each thread keeps its transfer client and
// connection for days instead of starting over for every photo that arrives; the main thread
// looks at the tree on a steady beat and hands each photo to the pool as soon as it has settled.
// Its photos' outcomes, counts, the skip rule's names and the close are the run skeleton's.
class FolderWatch {
  public:
    FolderWatch(const fs::path& folder, const Delivery& delivery, const WatchOptions& options)
        : folder_(folder),
          delivery_(delivery),
          options_(options),
          run_(delivery, utf8_of(folder), 0),
          pool_(transfer_range(workers_for_average_size(0, delivery.settings.upload_workers), 0,
                               delivery.settings)
                    .most) {}

    UploadSummary run() {
        names_at_service_ = run_.check_names();
        source_ = options_.make_source(folder_);
        report("Watching " + utf8_of(folder_) + " for new photos…");
        // Looks keep a steady beat (one per interval, however long a look took), so a photo waits
        // at most one interval to be seen and one to be found settled.
        auto look_at = delivery_.clock();
        while (!cancelled()) {
            take_changes(source_->look(), look_at);
            look_at_picks(look_at);
            queue_settled(look_at);
            send_waiting();
            look_at =
                std::max(look_at + seconds(options_.look_interval_seconds), delivery_.clock());
            wait_until(look_at);
        }
        // Uploads already running finish and count, since the service may have the photo;
        // queued ones are dropped.
        pool_.cancel_pending();
        while (const std::optional<TaskResult> result = pool_.next_result()) {
            take_result(*result);
        }
        pool_.close();
        return close();
    }

  private:
    bool cancelled() const { return delivery_.cancelled(); }

    void report(const std::string& message) const { delivery_.report(progress_message(message)); }

    long long seen() const {
        return static_cast<long long>(files_.size() + removed_while_sending_.size()) +
               run_.delivered() + run_.skipped() + removed_;
    }

    // Each file is planned as a folder run plans it: its names and its own decision.
    PlannedPhoto planned(const fs::path& path) const {
        return plan_local_photo(path, folder_, options_.plan);
    }
    std::string name_of(const fs::path& path) const { return _relative_name(path, folder_); }
    // The name it is sent under, as planned when it settled (the camera rule reads the file).
    std::string sent_name_of(const fs::path& path) const {
        if (const auto it = sent_names_.find(path); it != sent_names_.end()) return it->second;
        return plan_local_photo(path, folder_, PlanOptions{options_.plan.names, {}}).file_name;
    }

    std::string key_of(const fs::path& path) const { return wire_name_key(sent_name_of(path)); }

    // A photo tried again (it changed) or gone no longer counts as failed.
    void set_stage(const fs::path& path, Tracked& file, Stage stage) {
        if (file.stage == Stage::failed && stage != Stage::failed) run_.forget(name_of(path));
        file.stage = stage;
    }

    // A delivered or skipped photo: no longer in the list, but the holder of its name.
    bool is_done(const fs::path& path) const {
        const auto holder = first_of_name_.find(key_of(path));
        return holder != first_of_name_.end() && holder->second == name_of(path);
    }

    // `now` is when the look began: what it saw has been so since then at the latest.
    void take_changes(const TreeChanges& changes, SteadyClock::time_point now) {
        for (const FileState& state : changes.changed) {
            if (is_writer_temporary(state.path)) continue;
            left_out_.erase(state.path);  // a change plans it again
            auto it = files_.find(state.path);
            if (it == files_.end()) {
                if (is_done(state.path)) {
                    note_change_after_delivery(state);
                    source_->stop_examining(state.path);
                    continue;
                }
                it = files_.emplace(state.path, Tracked{}).first;
                run_.expect(name_of(state.path));
            } else if (it->second.size == state.size && it->second.modified == state.modified) {
                continue;
            }
            Tracked& file = it->second;
            file.size = state.size;
            file.modified = state.modified;
            file.unchanged_since = now;
            // A failed or unfinished photo that changes is tried again once it has settled.
            if (file.stage == Stage::failed || file.stage == Stage::waiting ||
                file.stage == Stage::unfinished) {
                set_stage(state.path, file, Stage::settling);
            }
        }
        for (const fs::path& path : changes.removed) {
            left_out_.erase(path);
            const auto it = files_.find(path);
            if (it == files_.end()) continue;  // delivered or skipped while it was here: counted
            // Never delivered: its name is free again.
            const auto holder = first_of_name_.find(key_of(path));
            if (holder != first_of_name_.end() && holder->second == name_of(path)) {
                first_of_name_.erase(holder);
            }
            const Stage stage = it->second.stage;
            files_.erase(it);
            // A photo still being written when it went was never one the watch had; one on its
            // way keeps its place until its upload ends (the service may have it); every other
            // one the watch had keeps one outcome: its failure, or that it went unsent.
            if (stage == Stage::settling) {
                run_.drop(name_of(path));
            } else if (stage == Stage::sending) {
                removed_while_sending_.insert(path);
            } else if (stage != Stage::failed && stage != Stage::refused) {
                run_.running_outcome(name_of(path),
                                     {.state = PhotoState::failed,
                                      .kind = FailureKind::file,
                                      .error = REMOVED,
                                      .sent_name = sent_name_of(path)},
                                     seen() + 1);
                ++removed_;
            } else {
                ++removed_;
            }
        }
    }

    // A delivered photo whose file changed since: the service keeps one photo per name, so it is
    // not sent again; the log and the receipt say so, its count stays delivered.
    void note_change_after_delivery(const FileState& state) {
        const auto delivered = delivered_.find(state.path);
        if (delivered == delivered_.end()) return;
        const Delivered was = delivered->second;
        delivered_.erase(delivered);
        if (was.size == state.size && was.modified == state.modified) return;
        const std::string name = name_of(state.path);
        report(name + ": " + CHANGED_AFTER_DELIVERY);
        run_.forget(name);
        PhotoNews news{.state = PhotoState::delivered,
                       .sent_name = sent_name_of(state.path),
                       .bytes = was.bytes};
        news.note = CHANGED_AFTER_DELIVERY;
        run_.outcome(name, std::move(news));
    }

    // Photos unchanged for the settle time, and failed ones whose pause is over, join the
    // queue, after the skip rule and the same-name rule have taken theirs out.
    void queue_settled(SteadyClock::time_point now) {
        for (auto it = files_.begin(); it != files_.end();) {
            const fs::path& path = it->first;
            Tracked& file = it->second;
            const bool settled = file.stage == Stage::settling &&
                                 now - file.unchanged_since >= seconds(options_.settle_seconds);
            const bool due = file.stage == Stage::failed && now >= file.retry_at;
            if (!settled && !due) {
                ++it;
                continue;
            }
            if (settled && is_jpeg_name(path) && !is_whole_photo_file(path)) {
                set_stage(path, file, Stage::unfinished);
                report("Waiting for " + name_of(path) + " to be written completely");
                ++it;
                continue;
            }
            const PlannedPhoto photo = planned(path);
            const std::string& name = photo.name;
            const std::string key = wire_name_key(photo.file_name);
            if (photo.decision == PlanDecision::clutter ||
                photo.decision == PlanDecision::not_picked) {
                // No part of the run: a photo not picked stays in view for a later pick.
                if (photo.decision == PlanDecision::clutter) source_->stop_examining(path);
                if (photo.decision == PlanDecision::not_picked) left_out_.insert(path);
                run_.drop(name);
                it = files_.erase(it);
                continue;
            }
            sent_names_[path] = photo.file_name;
            if (photo.decision != PlanDecision::send) {
                file.error = photo.reason;
                set_stage(path, file, Stage::refused);
                source_->stop_examining(path);
                run_.running_outcome(name, refusal_outcome(photo), seen());
                ++it;
                continue;
            }
            const auto [holder, unique] = first_of_name_.try_emplace(key, name);
            if (!unique && holder->second != name) {
                file.error = same_name_error(holder->second);
                set_stage(path, file, Stage::refused);
                source_->stop_examining(path);
                run_.running_outcome(name,
                                     {.state = PhotoState::refused,
                                      .error = file.error,
                                      .sent_name = photo.file_name},
                                     seen());
            } else if (settled && names_at_service_.contains(key)) {
                if (auto different = different_photo(photo)) {
                    // The service has another photo under its name: refused, as in a folder run.
                    file.error = *different;
                    set_stage(path, file, Stage::refused);
                    source_->stop_examining(path);
                    run_.running_outcome(name,
                                         {.state = PhotoState::failed,
                                          .kind = FailureKind::different_photo,
                                          .error = file.error,
                                          .sent_name = photo.file_name},
                                         seen());
                    ++it;
                    continue;
                }
                run_.outcome(name,
                             {.state = PhotoState::already_there, .sent_name = photo.file_name});
                source_->stop_examining(path);
                it = files_.erase(it);
                continue;
            } else {
                set_stage(path, file, Stage::waiting);
                waiting_.push_back(path);
            }
            ++it;
        }
    }

    // The reason a photo whose name the service has must not be skipped: this computer sent a
    // different photo under that name (the delivery memory says).
    std::optional<std::string> different_photo(const PlannedPhoto& photo) const {
        if (delivery_.memory == nullptr) return std::nullopt;
        const auto earlier = delivery_.memory->find(photo.file_name);
        if (!earlier) return std::nullopt;
        const auto fingerprint = fingerprint_of(photo.path);
        if (!fingerprint || fingerprint->same_photo(earlier->fingerprint)) return std::nullopt;
        return different_photo_error(*earlier);
    }

    void remember(const fs::path& path) {
        if (delivery_.memory == nullptr) return;
        const auto fingerprint = fingerprint_of(path);
        if (!fingerprint) return;
        try {
            delivery_.memory->remember(
                {sent_name_of(path), planned_source(path), *fingerprint, local_date_today()});
        } catch (const std::exception& e) {
            if (!memory_told_) report(e.what());
            memory_told_ = true;
        }
    }
    std::string planned_source(const fs::path& path) const {
        std::string relative = generic_utf8_of(path.lexically_relative(folder_));
        return utf8_of((folder_ / "").parent_path().filename()) + "/" + relative;
    }

    // Photos left out by the pick filter are asked again now and then: one picked since (in a
    // sidecar) settles at once, its file being unchanged all along.
    void look_at_picks(SteadyClock::time_point now) {
        if (left_out_.empty() || now < next_picks_look_) return;
        next_picks_look_ = now + seconds(PICKS_LOOK_SECONDS);
        PickReader picks;
        for (auto it = left_out_.begin(); it != left_out_.end();) {
            if (!is_picked(picks.read(*it), options_.plan.picks)) {
                ++it;
                continue;
            }
            std::error_code error;
            Tracked file;
            file.size = fs::file_size(*it, error);
            file.modified = fs::last_write_time(*it, error);
            file.unchanged_since = now - seconds(options_.settle_seconds);
            run_.expect(name_of(*it));
            files_.emplace(*it, file);
            it = left_out_.erase(it);
        }
    }

    // As many parallel uploads as the folder upload would use for the photos now waiting, grown
    // as a folder upload grows them while a burst of photos waits (a card copied in at once).
    std::size_t parallel_uploads() {
        double bytes = 0;
        std::size_t counted = 0;
        for (const fs::path& path : waiting_) {
            if (counted == SIZE_SAMPLE) break;
            const auto it = files_.find(path);
            if (it == files_.end()) continue;
            bytes += static_cast<double>(it->second.size);
            ++counted;
        }
        const double average = counted > 0 ? bytes / static_cast<double>(counted) : 0;
        const int workers = workers_for_average_size(average, delivery_.settings.upload_workers);
        const TransferRange range = transfer_range(workers, average, delivery_.settings);
        if (range.start != transfers_.range.start || range.most != transfers_.range.most) {
            const int count = transfers_.count;
            transfers_ = start_transfer_count(range);
            transfers_.count = std::clamp(count, range.start, range.most);
        }
        return static_cast<std::size_t>(transfers_.count);
    }

    void adapt_transfers() {
        if (delivery_.meter == nullptr) return;
        const bool paused = delivery_.pause != nullptr && delivery_.pause->paused();
        const bool held = delivery_.hold != nullptr && delivery_.hold->state().holding;
        transfers_ = adapt_transfer_count(
            transfers_, {.at = delivery_.clock(),
                         .moved_bytes = delivery_.meter->moved(),
                         .running = static_cast<int>(sending_.size()),
                         .photos_waiting = !waiting_.empty(),
                         .stalled = paused || held,
                         .limit_bytes_per_second = delivery_.meter->limit_bytes_per_second()});
        delivery_.meter->set_transfers(transfers_.count);
    }

    void send_waiting() {
        if (waiting_.empty() || cancelled()) return;
        const std::size_t limit = parallel_uploads();
        while (!waiting_.empty() && sending_.size() < limit) {
            const fs::path path = std::move(waiting_.front());
            waiting_.pop_front();
            const auto it = files_.find(path);
            // Changed or gone since it joined the queue.
            if (it == files_.end() || it->second.stage != Stage::waiting) continue;
            set_stage(path, it->second, Stage::sending);
            const std::size_t ticket = next_ticket_++;
            sending_.emplace(ticket, path);
            // The task writes its note before its result is handed over; read after that only.
            auto note = std::make_shared<std::string>();
            notes_.emplace(ticket, note);
            pool_.submit([this, ticket, path, name = name_of(path), note] {
                return run_task(ticket, name, delivery_.cancel_check, [&] {
                    return _upload_one_file(path, sent_name_of(path), delivery_, name, note.get());
                });
            });
        }
    }

    // Once the watch is ending, a failed upload was cut off by the end rather than refused: the
    // photo stays "not delivered" instead of counting as failed.
    void take_result(const TaskResult& result) {
        delivery_.report_steps();
        const auto sent = sending_.find(result.index);
        const fs::path path = std::move(sent->second);
        sending_.erase(sent);
        const auto noted = notes_.find(result.index);
        const std::string note = noted != notes_.end() ? *noted->second : std::string();
        if (noted != notes_.end()) notes_.erase(noted);
        const auto it = files_.find(path);
        const bool tracked = it != files_.end() && it->second.stage == Stage::sending;
        const bool removed = removed_while_sending_.erase(path) > 0;
        if (removed && !result.ok) ++removed_;  // a delivered one counts as delivered
        if (result.ok) {
            remember(path);
            // Counted first: the photo leaves the list and counts among those seen as delivered.
            names_at_service_.insert(key_of(path));
            first_of_name_.try_emplace(key_of(path), result.name);
            if (tracked) {
                delivered_[path] = {it->second.size, it->second.modified, result.bytes};
                files_.erase(it);
                source_->examine_seldom(path);
            } else {
                source_->stop_examining(path);
            }
        } else {
            // A cut-off one is listed at the end; one removed meanwhile keeps its failure, with
            // nothing left to try again; one that changed meanwhile is tried again as it is now.
            if (cancelled() && !removed) return;
            if (!removed && !tracked) return;
            if (tracked) {
                Tracked& file = it->second;
                set_stage(path, file, Stage::failed);
                file.error = result.error.empty() ? "Failed" : result.error;
                ++file.failures;
                file.retry_at = result.kind == FailureKind::file
                                    ? SteadyClock::time_point::max()
                                    : delivery_.clock() + seconds(watch_retry_pause(file.failures));
            }
        }
        PhotoNews news = task_outcome(result, sent_name_of(path));
        if (result.ok) news.note = note;
        run_.running_outcome(result.name, news, seen() + (result.ok ? 1 : 0));
    }

    void take_finished() {
        while (const auto result = pool_.next_result_for(std::chrono::seconds(0))) {
            take_result(*result);
        }
    }

    // Between looks, results are taken the moment they come and freed places go to waiting
    // photos. While uploads run, the wait is for their results, in real time; only an idle watch
    // pauses through the sleeper, so a test's clock stands still while an upload is on its way.
    void wait_until(SteadyClock::time_point when) {
        while (!cancelled()) {
            take_finished();
            adapt_transfers();
            send_waiting();
            delivery_.report_steps();
            run_.news().report(delivery_, static_cast<long long>(sending_.size()));
            const auto now = delivery_.clock();
            if (now >= when) return;
            const double step =
                std::min(CANCEL_LOOK_SECONDS, std::chrono::duration<double>(when - now).count());
            if (sending_.empty()) {
                delivery_.sleeper(step);
            } else if (const auto result = pool_.next_result_for(seconds(step))) {
                take_result(*result);
            }
        }
    }

    // Ctrl-C is how a watch ends: it counts as cancelled only when photos were cut off (waiting
    // or on their way); each photo still without an outcome was not delivered.
    UploadSummary close() {
        for (const auto& [path, file] : files_) {
            if (file.stage == Stage::waiting || file.stage == Stage::sending) {
                run_.summary().cancelled = true;
            }
            if (file.stage == Stage::unfinished) {
                run_.outcome(name_of(path), {.state = PhotoState::failed,
                                             .kind = FailureKind::file,
                                             .error = INCOMPLETE_PHOTO,
                                             .sent_name = sent_name_of(path)});
            }
        }
        run_.summary().total_files = seen();
        return run_.close(NOT_SENT);
    }

    const fs::path folder_;
    const Delivery& delivery_;
    const WatchOptions& options_;
    DeliveryRun run_;

    std::unique_ptr<TreeChangeSource> source_;
    std::set<std::string> names_at_service_;
    std::map<fs::path, Tracked> files_;  // not yet delivered nor skipped
    std::set<fs::path> left_out_;        // not picked, for now
    SteadyClock::time_point next_picks_look_{};
    std::map<fs::path, std::string> sent_names_;  // as planned when they settled
    bool memory_told_ = false;
    std::map<std::string, std::string> first_of_name_;  // by photo_name_key: who has the name
    std::deque<fs::path> waiting_;                      // settled, in the order they settled
    std::map<std::size_t, fs::path> sending_;           // by ticket: the uploads in the pool
    std::map<std::size_t, std::shared_ptr<std::string>> notes_;  // by ticket: what preparation did
    std::size_t next_ticket_ = 0;
    TransferCount transfers_ = start_transfer_count({1, 1});
    struct Delivered {
        std::uintmax_t size = 0;
        fs::file_time_type modified;
        long long bytes = 0;
    };
    std::map<fs::path, Delivered> delivered_;   // as each delivered photo's file was when sent
    std::set<fs::path> removed_while_sending_;  // gone from the folder while on their way
    long long removed_ = 0;  // gone from the folder after the watch had them, with an outcome
    // Last, so it is closed first: its tasks use the members above.
    WorkerPool<TaskResult> pool_;
};

}  // namespace

double watch_retry_pause(int failures) {
    const double pause = FIRST_RETRY_SECONDS * std::pow(2.0, std::max(0, failures - 1));
    return std::min(pause, LONGEST_RETRY_SECONDS);
}

UploadSummary watch_folder(const fs::path& folder, const Delivery& delivery,
                           const WatchOptions& options) {
    // A live event outlasts any outage: unless told otherwise, the watch waits for the network
    // without a bound (or not at all when the photographer switched waiting off).
    const bool waits = delivery.settings.offline_wait_minutes > 0;
    const RunNetwork network(delivery, options.max_offline_wait_seconds.value_or(
                                           waits ? std::numeric_limits<double>::infinity() : 0.0));
    return FolderWatch(folder, network.delivery(), options).run();
}

}  // namespace kestrova::uploader
