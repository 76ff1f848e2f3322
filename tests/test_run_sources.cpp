// One run, three sources: the same photos and faults through a folder run, a Drive import and a
// live watch give the same outcomes, counts, lines and receipt rows.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.h"
#include "text/utf8_path.h"
#include "upload_fixture.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/folder_watch.h"
#include "uploader/service/event_service.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;

const std::string FOLDER_URL = "https://drive.example/folders/shoot";
const std::string REJECTED = "Photo rejected";
const std::string SAME_NAME =
    "Another photo in this upload has the same name (C.jpg); the service keeps one photo per "
    "name. Rename this one and upload again.";

enum class Source { folder, drive, live };

const char* name_of(Source source) {
    switch (source) {
        case Source::folder:
            return "folder";
        case Source::drive:
            return "drive";
        case Source::live:
            return "live";
    }
    return "?";
}

// Each source delivers as a photographer of its own, so that no run finds another's photos.
std::string email_of(Source source) {
    return std::string(name_of(source)) + "@example.com";
}

// What a run came to, in the terms every front end reads.
struct Seen {
    std::map<std::string, std::tuple<PhotoState, std::string>> outcomes;  // last, by photo
    std::vector<std::string> lines;  // each outcome line without its place and running counts
    std::map<std::string, std::tuple<std::string, std::string, std::string>> rows;  // receipt
    uploader::UploadSummary summary;
};

// The words of an outcome line that every source writes alike: a counted line's position and
// running counts belong to its stage, which differs (a Drive import counts downloads first).
std::string outcome_words(const ProgressEvent& event) {
    std::string line = event.text;
    if (event.count) {
        line.erase(0, line.find("] ") + 2);
        line.erase(line.rfind(" ("));
    }
    return line;
}

class RunSources : public UploadServiceTest {
  protected:
    // A: delivered; B: already at the service; C and sub/C: the same name, the second refused;
    // D: a passing failure, then delivered; E: refused by the service for good.
    void SetUp() override {
        UploadServiceTest::SetUp();
        set_workers(1);  // one transfer at a time: the scripted answers meet the photos in order
        int seed = 1;
        for (const char* name : {"A.jpg", "B.jpg", "C.jpg", "D.jpg", "E.jpg", "sub/C.jpg"}) {
            make_photo(folder.path() / name, seed++);
        }
        std::vector<Photographer> photographers;
        for (const Source source : {Source::folder, Source::drive, Source::live}) {
            photographers.push_back({email_of(source), name_of(source)});
        }
        service.seed_event(CODE, "Spring Gala", "original", photographers);
        for (const Source source : {Source::folder, Source::drive, Source::live}) {
            service.seed_uploaded(CODE, email_of(source), {"B.jpg"});
        }
        service.map_drive_folder(FOLDER_URL, folder.path(), "", "Shoot");
        drive_images =
            uploader::scan_drive_folder(CODE, email_of(Source::drive), FOLDER_URL).at("images");
    }

    Seen run(Source source, bool cancel_before_sending = false) {
        // A, C, D (twice), E, in plan order.
        service.script(UPLOAD_PATH, {ScriptedAnswer::normal(), ScriptedAnswer::normal(),
                                     ScriptedAnswer::detail(503, "busy"), ScriptedAnswer::normal(),
                                     ScriptedAnswer::detail(400, REJECTED)});
        Seen seen;
        uploader::Delivery run = delivery(validation(), nullptr, [&](const ProgressEvent& event) {
            if (!event.is_photo_outcome()) return;
            seen.outcomes[event.name] = {event.photo->state, event.photo->error};
            if (!event.text.empty()) seen.lines.push_back(outcome_words(event));
            // The plan's decisions come first; cancelled there, no photo is sent.
            if (cancel_before_sending && event.photo->state == PhotoState::refused) {
                cancel_flag = true;
            }
        });
        run.email = email_of(source);
        // The run keeps the service it started with, whatever the process's settings become.
        point_process_at("http://127.0.0.1:1");
        seen.summary = run_source(source, run);
        point_process_at(service.base_url());
        for (const auto& row : uploader::read_receipt(seen.summary.receipt).outcomes()) {
            seen.rows[row.relative_path] = {row.sent_name, row.outcome, row.error};
        }
        return seen;
    }

    static void point_process_at(const std::string& base_url) {
        config::Settings changed = config::settings();
        changed.api_base_url = base_url;
        config::set_settings(changed);
    }

    uploader::UploadSummary run_source(Source source, uploader::Delivery& run) {
        if (source == Source::folder) {
            return uploader::upload_plan_with_receipt(uploader::plan_folder(folder.path()), run,
                                                      reports.path());
        }
        if (source == Source::drive) {
            return uploader::upload_plan_with_receipt(
                uploader::plan_drive(uploader::read_drive_entries(drive_images), "Shoot"), run,
                reports.path());
        }
        // The watch sees every photo at its first look and ends when the photos have had their
        // outcomes (or at once, cancelled); its clock moves only while it waits between looks.
        uploader::WatchOptions options;
        options.settle_seconds = 0;
        // A retry's pause (on a transfer thread) moves the clock as a wait between looks does.
        run.clock = [this] { return std::chrono::steady_clock::time_point(watch_time()); };
        run.sleeper = [this](double pause) {
            const std::lock_guard lock(time_mutex);
            time += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(pause));
        };
        run.cancel_check = [this] {
            return cancel_flag.load() || watch_time() >= std::chrono::seconds(30);
        };
        return uploader::run_with_receipt(
            reports.path(), uploader::receipt_head(run, utf8_of(folder.path()), folder.path()), run,
            [&](const uploader::Delivery& watched) {
                return uploader::watch_folder(folder.path(), watched, options);
            });
    }

    nlohmann::json drive_images;
    TempDir reports;
    std::chrono::steady_clock::duration watch_time() {
        const std::lock_guard lock(time_mutex);
        return time;
    }
    std::mutex time_mutex;
    std::chrono::steady_clock::duration time{};  // the watch's clock, since it began
};

TEST_F(RunSources, EverySourceGivesTheSameOutcomesCountsLinesAndRows) {
    using State = PhotoState;
    const std::map<std::string, std::tuple<State, std::string>> outcomes = {
        {"A.jpg", {State::delivered, ""}},    {"B.jpg", {State::already_there, ""}},
        {"C.jpg", {State::delivered, ""}},    {"D.jpg", {State::delivered, ""}},
        {"E.jpg", {State::failed, REJECTED}}, {"sub/C.jpg", {State::refused, SAME_NAME}},
    };
    const std::map<std::string, std::tuple<std::string, std::string, std::string>> rows = {
        {"A.jpg", {"A.jpg", "delivered", ""}},    {"B.jpg", {"B.jpg", "already there", ""}},
        {"C.jpg", {"C.jpg", "delivered", ""}},    {"D.jpg", {"D.jpg", "delivered", ""}},
        {"E.jpg", {"E.jpg", "failed", REJECTED}}, {"sub/C.jpg", {"C.jpg", "failed", SAME_NAME}},
    };
    const std::vector<std::string> lines = {"FAIL — sub/C.jpg: " + SAME_NAME, "OK — A.jpg",
                                            "OK — C.jpg", "OK — D.jpg",
                                            "FAIL — E.jpg: " + REJECTED};
    for (const Source source : {Source::folder, Source::drive, Source::live}) {
        SCOPED_TRACE(name_of(source));
        const Seen seen = run(source);
        EXPECT_EQ(seen.outcomes, outcomes);
        EXPECT_EQ(seen.lines, lines);
        EXPECT_EQ(seen.rows, rows);
        EXPECT_EQ(seen.summary.total_files, 6);
        EXPECT_EQ(seen.summary.uploaded, 3);
        EXPECT_EQ(seen.summary.skipped, 1);
        EXPECT_EQ(seen.summary.failed, 2);
        EXPECT_FALSE(seen.summary.cancelled);
        EXPECT_TRUE(seen.summary.delivery_note.empty()) << seen.summary.delivery_note;
        expect_every_photo_accounted_for(seen.summary);
    }
}

// Cancelled once the plan's decisions are out, before any photo is sent: every source names each
// photo it left as not sent. The watch, which always ends by being stopped, counts them among its
// failures; the runs of a plan count them as not sent.
TEST_F(RunSources, ACancelledRunNamesEveryPhotoItDidNotSend) {
    for (const Source source : {Source::folder, Source::drive, Source::live}) {
        SCOPED_TRACE(name_of(source));
        cancel_flag = false;
        const Seen seen = run(source, true);
        EXPECT_TRUE(service.uploads(CODE, email_of(source)).empty());
        for (const char* name : {"A.jpg", "C.jpg", "D.jpg", "E.jpg"}) {
            EXPECT_EQ(std::get<0>(seen.outcomes.at(name)), PhotoState::not_sent) << name;
            EXPECT_EQ(std::get<1>(seen.rows.at(name)), "not sent") << name;
        }
        EXPECT_EQ(std::get<0>(seen.outcomes.at("B.jpg")), PhotoState::already_there);
        EXPECT_EQ(std::get<0>(seen.outcomes.at("sub/C.jpg")), PhotoState::refused);
        EXPECT_TRUE(seen.summary.cancelled);
        EXPECT_EQ(seen.summary.uploaded, 0);
        EXPECT_EQ(seen.summary.skipped, 1);
        EXPECT_EQ(source == Source::live ? seen.summary.failed : seen.summary.not_sent,
                  source == Source::live ? 5 : 4);
        expect_every_photo_accounted_for(seen.summary);
    }
}

}  // namespace
}  // namespace kestrova::testing
