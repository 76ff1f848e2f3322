#include "uploader/folder_watch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "uploader/folder_upload.h"
#include "uploader/name_clashes.h"
#include "uploader/pooled_run.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double FIRST_RETRY_SECONDS = 30;
constexpr double LONGEST_RETRY_SECONDS = 600;
constexpr double CANCEL_LOOK_SECONDS = 0.1;  // how soon a wait between looks sees Ctrl-C
constexpr const char* NOT_SENT = "Not delivered: the watch ended first";

// The life of one file under watch:
//   settling --(unchanged for the settle time)--> sent --> delivered | failed
//   settling --(name already at the service)--> skipped
//   settling --(name taken by another photo of the tree)--> clashed
//   failed --(changed, or its retry pause is over)--> settling / sent again
// A change to a delivered, skipped or clashed file is not sent: the service keeps one photo per
// name, and that name is taken.
enum class Stage { settling, delivered, skipped, failed, clashed };

struct Tracked {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    Clock::time_point unchanged_since;
    Stage stage = Stage::settling;
    int failures = 0;
    Clock::time_point retry_at;
    std::string error;
};

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

class FolderWatch {
  public:
    FolderWatch(const fs::path& folder, const std::string& event_code, const std::string& email,
                const Assignment& assignment, const ProgressCallback& on_progress,
                const CancelCheck& cancel_check, const WatchOptions& options)
        : folder_(folder),
          event_code_(event_code),
          email_(email),
          assignment_(assignment),
          on_progress_(on_progress),
          cancel_check_(cancel_check),
          options_(options),
          photo_quality_(assignment.photo_quality) {}

    UploadSummary run() {
        const auto start = options_.clock();
        report("Checking already-uploaded photos (skip duplicates on retry)...");
        names_at_service_ = names_already_uploaded(event_code_, email_, assignment_);
        const auto source = options_.make_source(folder_);
        report("Watching " + folder_.string() + " for new photos…");
        // Looks keep a steady beat (one per interval, however long a look and its uploads took),
        // so a photo waits at most one interval to be seen and one to be found settled.
        auto look_at = options_.clock();
        while (!cancelled()) {
            take_changes(source->look(), look_at);
            send(ready_files(look_at));
            look_at = std::max(look_at + seconds(options_.look_interval_seconds), options_.clock());
            wait_until(look_at);
        }
        UploadSummary summary = start_summary(assignment_, folder_.string(), seen());
        summary.uploaded = uploaded_;
        summary.skipped = skipped_;
        summary.cancelled = interrupted_;
        for (const auto& [path, file] : files_) {
            if (file.stage == Stage::failed || file.stage == Stage::clashed) {
                summary.failures.push_back({_relative_name(path, folder_), file.error});
            } else if (file.stage == Stage::settling) {
                // Never left out in silence: a photo still arriving when the watch ended.
                summary.failures.push_back({_relative_name(path, folder_), NOT_SENT});
            }
        }
        summary.failed = static_cast<long long>(summary.failures.size());
        summary.elapsed_seconds = std::chrono::duration<double>(options_.clock() - start).count();
        return summary;
    }

  private:
    bool cancelled() const { return cancel_check_ && cancel_check_(); }

    void report(const std::string& message) const {
        if (on_progress_) on_progress_(message);
    }

    long long seen() const { return static_cast<long long>(files_.size()) + gone_; }

    // Every change of stage goes through here, so the counts always match the files.
    void set_stage(Tracked& file, Stage stage) {
        const auto is_failure = [](Stage s) { return s == Stage::failed || s == Stage::clashed; };
        failed_ += (is_failure(stage) ? 1 : 0) - (is_failure(file.stage) ? 1 : 0);
        if (stage == Stage::delivered && file.stage != Stage::delivered) ++uploaded_;
        if (stage == Stage::skipped && file.stage != Stage::skipped) ++skipped_;
        file.stage = stage;
    }

    // `now` is when the look began: what it saw has been so since then at the latest.
    void take_changes(const TreeChanges& changes, Clock::time_point now) {
        for (const FileState& state : changes.changed) {
            auto [it, added] = files_.try_emplace(state.path);
            Tracked& file = it->second;
            if (!added && file.size == state.size && file.modified == state.modified) continue;
            file.size = state.size;
            file.modified = state.modified;
            file.unchanged_since = now;
            // A failed photo that changes is tried again once it has settled.
            if (file.stage == Stage::failed) set_stage(file, Stage::settling);
        }
        for (const fs::path& path : changes.removed) {
            const auto it = files_.find(path);
            if (it == files_.end()) continue;
            Tracked& file = it->second;
            if (file.stage == Stage::delivered || file.stage == Stage::skipped) {
                ++gone_;  // still counted: it was delivered or skipped while it was here
            } else {
                // Never sent: its name is free again, and it no longer counts as failed.
                const auto first = first_of_name_.find(photo_name_key(path.filename().string()));
                if (first != first_of_name_.end() && first->second == path) {
                    first_of_name_.erase(first);
                }
                set_stage(file, Stage::settling);
            }
            files_.erase(it);
        }
    }

    // Files that have been unchanged for the settle time, and failed ones whose pause is over,
    // after the skip rule and the same-name rule have taken theirs out.
    std::vector<fs::path> ready_files(Clock::time_point now) {
        std::vector<fs::path> ready;
        for (auto& [path, file] : files_) {
            const bool settled = file.stage == Stage::settling &&
                                 now - file.unchanged_since >= seconds(options_.settle_seconds);
            const bool due = file.stage == Stage::failed && now >= file.retry_at;
            if (!settled && !due) continue;
            const std::string name = path.filename().string();
            const auto [first, unique] = first_of_name_.try_emplace(photo_name_key(name), path);
            if (!unique && first->second != path) {
                file.error = same_name_error(_relative_name(first->second, folder_));
                set_stage(file, Stage::clashed);
                count_line(path, false, file.error);
            } else if (settled && names_at_service_.contains(photo_name_key(name))) {
                set_stage(file, Stage::skipped);
            } else {
                ready.push_back(path);
            }
        }
        return ready;
    }

    void send(const std::vector<fs::path>& ready) {
        if (ready.empty() || cancelled()) return;
        WorkerPool<TaskResult> pool(workers_for(ready));
        for (std::size_t index = 0; index < ready.size(); ++index) {
            pool.submit([this, index, path = ready[index]] {
                return run_task(index, _relative_name(path, folder_), cancel_check_, [&] {
                    _upload_one_file(path, event_code_, email_, photo_quality_, options_.sleeper);
                });
            });
        }
        // Unlike a folder upload, the end of a watch keeps what was delivered meanwhile: a photo
        // the service accepted is counted even after Ctrl-C; queued ones are dropped.
        bool ending = false;
        while (const std::optional<TaskResult> result = pool.next_result()) {
            if (!ending && cancelled()) {
                ending = true;
                interrupted_ |= pool.cancel_pending() > 0;
            }
            if (ending && !result->ok) continue;  // cut off by the end, not a failure
            const auto it = files_.find(ready[result->index]);
            Tracked& file = it->second;
            if (result->ok) {
                set_stage(file, Stage::delivered);
                file.error.clear();
                names_at_service_.insert(photo_name_key(it->first.filename().string()));
            } else {
                set_stage(file, Stage::failed);
                file.error = result->error.empty() ? "Failed" : result->error;
                ++file.failures;
                file.retry_at = options_.clock() + seconds(watch_retry_pause(file.failures));
            }
            count_line(it->first, result->ok, result->error);
        }
        pool.close();
    }

    // The folder upload's rule; a photo that went away since the look does not stop the watch.
    static int workers_for(const std::vector<fs::path>& ready) {
        try {
            return _choose_workers(ready);
        } catch (const fs::filesystem_error&) {
            return _choose_workers({});
        }
    }

    void count_line(const fs::path& path, bool ok, const std::string& error) const {
        const long long done = uploaded_ + skipped_ + failed_;
        const std::string position =
            "[" + std::to_string(done) + "/" + std::to_string(seen()) + "] ";
        const std::string counts = " (" + std::to_string(uploaded_) + " uploaded, " +
                                   std::to_string(failed_) + " failed, " +
                                   std::to_string(skipped_) + " skipped)";
        const std::string name = _relative_name(path, folder_);
        report(position + (ok ? "OK — " + name : "FAIL — " + name + ": " + error) + counts);
    }

    void wait_until(Clock::time_point when) const {
        for (auto now = options_.clock(); now < when && !cancelled(); now = options_.clock()) {
            const double left = std::chrono::duration<double>(when - now).count();
            options_.sleeper(std::min(CANCEL_LOOK_SECONDS, left));
        }
    }

    const fs::path folder_;
    const std::string event_code_;
    const std::string email_;
    const Assignment& assignment_;
    const ProgressCallback& on_progress_;
    const CancelCheck& cancel_check_;
    const WatchOptions& options_;
    const std::string photo_quality_;

    std::set<std::string> names_at_service_;
    std::map<fs::path, Tracked> files_;
    std::map<std::string, fs::path> first_of_name_;  // by photo_name_key: the photo that has it
    long long gone_ = 0;  // delivered or skipped photos removed from the tree since
    long long uploaded_ = 0;
    long long skipped_ = 0;
    long long failed_ = 0;      // photos whose last attempt failed, clashes included
    bool interrupted_ = false;  // the end came while photos were queued to be sent
};

}  // namespace

double watch_retry_pause(int failures) {
    const double pause = FIRST_RETRY_SECONDS * std::pow(2.0, std::max(0, failures - 1));
    return std::min(pause, LONGEST_RETRY_SECONDS);
}

UploadSummary watch_folder(const fs::path& folder, const std::string& event_code,
                           const std::string& email, const Assignment& assignment,
                           const ProgressCallback& on_progress, const CancelCheck& cancel_check,
                           const WatchOptions& options) {
    return FolderWatch(folder, event_code, email, assignment, on_progress, cancel_check, options)
        .run();
}

}  // namespace kestrova::uploader
