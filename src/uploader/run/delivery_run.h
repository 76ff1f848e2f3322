#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/progress.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery.h"
#include "uploader/run/delivery_check.h"
#include "uploader/run/hold_news.h"
#include "uploader/run/summary.h"

namespace kestrova::uploader {

// The names the event service already has (its answer, never failing) plus the assignment's own, as
// photo_name_key gives them: a name is already uploaded when its key is in this set.
std::set<std::string> names_already_uploaded(const ServiceTarget& service,
                                             const Assignment& assignment);

// A photo the plan decided not to send, as its outcome: refused for what it is (same name, not a
// photo type, an entry that cannot be fetched), or failed for what became of its file or folder.
PhotoNews refusal_outcome(const PlannedPhoto& photo);

// The counted lines of one stage of a run's photos: each outcome's place, and the counts the line
// ends with. A stage's lines count against its own photos; the photos it skipped count first.
class UploadLines {
  public:
    UploadLines(long long total, long long skipped) : total_(total), done_(skipped) {
        counts_.skipped = skipped;
    }
    // The next line's place for an outcome, the outcome counted.
    StageCount next(PhotoState outcome);

  private:
    long long total_;
    long long done_;
    ProgressCounts counts_;
};

// The one skeleton of every delivery run; a folder run, a Drive import and the live watch are
// sources that hand it their photos. It owns what every run does the same way:
//   start (the summary's names) -> "nothing found" | the names check -> the skip rule ->
//   the refusals -> [the source sends, each photo's outcome through here] -> close: each photo
//   still without an outcome gets one (not sent when the run was cancelled), the delivery check,
//   the run's time.
// Every photo's outcome passes through outcome(), which reports its typed event (its line, when
// it has one) and keeps the summary's counts, so that the list, the receipt, the live line and
// --json all read the same outcomes. A photo tried again (the watch's failed photo) is first
// forgotten, then counts by its new outcome. Everything here runs on the run's calling thread.
class DeliveryRun {
  public:
    // total: the photos the run is about (the watch: 0, counted as they are seen).
    DeliveryRun(const Delivery& delivery, std::string source, long long total);
    DeliveryRun(const DeliveryRun&) = delete;
    DeliveryRun& operator=(const DeliveryRun&) = delete;

    const Delivery& delivery() const { return delivery_; }
    UploadSummary& summary() { return summary_; }
    bool cancelled() const { return delivery_.cancelled(); }
    HoldNews& news() { return news_; }

    // The photos that must each get an outcome before the run closes, by the names their lines
    // use. A source that renames a photo between stages says so (expect_as).
    void expect(const std::string& name);
    void expect_as(const std::string& old_name, const std::string& name);

    // The names check: says so, and asks the service once for the names it has (a later call,
    // for a run's next stage, says so again and asks nothing).
    const std::set<std::string>& check_names();

    // What settle() leaves to the source: the photos still to send, in plan order, and the
    // counted lines of the stage that sends them.
    struct Settled {
        std::vector<const PlannedPhoto*> to_send;
        UploadLines lines;
        bool refused_any = false;
    };
    // The skip rule and the refusals of a plan marked with the names: each photo the service has
    // gets its outcome (already there), the run says how many it left out, and each refused photo
    // fails: on a counted line of the stage when counted_refusals, else on a line of its own.
    Settled settle(const UploadPlan& marked, bool counted_refusals);

    // A photo's outcome: on a counted line of lines when given, else on a line of its own (a
    // failure: "FAIL — name: error") or none (already there, not sent).
    void outcome(const std::string& name, PhotoNews news, UploadLines* lines = nullptr);
    // The same on a counted line against every photo seen so far, with the run's running counts
    // (the watch, whose photos keep coming).
    void running_outcome(const std::string& name, PhotoNews news, long long seen);
    // A Drive download's outcome: a file that arrived waits for the upload stage; one that did
    // not fails. Either way it is one counted download line.
    void download_outcome(long long done, long long total, const std::string& name, PhotoNews news);
    // A photo whose outcome no longer holds (the watch's failed photo changed, to be tried
    // again): it no longer counts, and an outcome is expected again.
    void forget(const std::string& name);
    // A photo the source no longer has (the watch's photo was removed before it was delivered):
    // it no longer counts, and no outcome is expected for it.
    void drop(const std::string& name);

    // How many photos have an outcome of each kind now (the watch's running counts).
    long long delivered() const { return summary_.uploaded; }
    long long skipped() const { return summary_.skipped; }
    long long failed() const { return summary_.failed; }

    // Ends the run and gives its summary; see above. With unsent_reason, a photo left without an
    // outcome is not sent for that reason and counts among the failures (the watch, which ends by
    // being stopped); otherwise it is not sent only when the run was cancelled, and is "not
    // accounted for" when it was not.
    UploadSummary close(std::optional<std::string> unsent_reason = std::nullopt);

  private:
    void count(const std::string& name, const PhotoNews& news, int sign);
    void take(const std::string& name, const PhotoNews& news);
    void report_outcome(const ProgressEvent& event);

    const Delivery& delivery_;
    const std::chrono::steady_clock::time_point start_;
    UploadSummary summary_;
    HoldNews news_;
    std::optional<std::set<std::string>> names_;
    std::map<std::string, std::size_t> expected_;  // by name: the order it was expected in
    std::size_t next_expected_ = 0;
    std::map<std::string, PhotoNews> last_;  // each photo's last outcome, by its name
    std::vector<DeliveredFile> delivered_;   // for the check after the run
};

}  // namespace kestrova::uploader
