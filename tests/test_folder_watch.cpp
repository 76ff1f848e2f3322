// The watch run: settling, the skip and same-name rules, retries, against the stand-in, with a
// scripted tree and a clock that only moves when the watch pauses.
#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "files/photo_completeness.h"
#include "support/camera_metadata.h"
#include "text/utf8_path.h"
#include "upload_fixture.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/folder_watch.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using uploader::FileState;
using uploader::TreeChanges;

// Gives the watch one scripted answer per look, then "nothing changed".
class ScriptedTree final : public uploader::TreeChangeSource {
  public:
    ScriptedTree(std::deque<TreeChanges>* looks, std::function<void(std::size_t left)>* on_look)
        : looks_(looks), on_look_(on_look) {}
    TreeChanges look() override {
        if (*on_look_) (*on_look_)(looks_->size());
        if (looks_->empty()) return {};
        TreeChanges next = std::move(looks_->front());
        looks_->pop_front();
        return next;
    }

  private:
    std::deque<TreeChanges>* looks_;
    std::function<void(std::size_t left)>* on_look_;  // before each look: how many are left
};

class FolderWatchTest : public UploadServiceTest {
  protected:
    // Runs the watch over the scripted looks for `seconds` of fake time (one look a second);
    // returns the summary. Every message is recorded with the fake time it came at.
    uploader::UploadSummary watch(double seconds, double settle = 2, const fs::path& receipts = {},
                                  const uploader::PlanOptions& plan = {}) {
        uploader::WatchOptions options;
        options.settle_seconds = settle;
        options.plan = plan;
        options.make_source = [this](const fs::path&) {
            return std::make_unique<ScriptedTree>(&looks, &on_look);
        };
        const auto start = now;
        const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(seconds));
        uploader::Delivery run = delivery();
        run.memory = delivery_memory;
        run.clock = [this] { return now; };
        run.sleeper = [this, start](double pause) {
            now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(pause));
            if (at_pause) at_pause(std::chrono::duration<double>(now - start).count());
        };
        run.cancel_check = [&] { return now >= end; };
        run.on_event = [&](const ProgressEvent& event) {
            timed.emplace_back(std::chrono::duration<double>(now - start).count(), event.text);
        };
        if (receipts.empty()) return uploader::watch_folder(folder.path(), run, options);
        return uploader::run_with_receipt(
            receipts, uploader::receipt_head(run, utf8_of(folder.path()), folder.path()), run,
            [&](const uploader::Delivery& watched) {
                return uploader::watch_folder(folder.path(), watched, options);
            });
    }

    FileState state(const std::string& name, std::uintmax_t size, int tick = 0) {
        const fs::path path = folder.path() / name;
        if (!fs::exists(path)) make_photo(path, static_cast<int>(size % 7) + 1);
        return {path, size, fs::file_time_type() + std::chrono::seconds(tick)};
    }

    // The fake time of the first message holding `text`; -1 when there is none.
    double time_of(const std::string& text) const {
        for (const auto& [at, message] : timed) {
            if (message.find(text) != std::string::npos) return at;
        }
        return -1;
    }

    std::deque<TreeChanges> looks;
    std::function<void(double elapsed)> at_pause;  // called after each pause, with the fake time
    uploader::DeliveryMemory* delivery_memory = nullptr;
    std::function<void(std::size_t left)> on_look;
    std::chrono::steady_clock::time_point now{};
    std::vector<std::pair<double, std::string>> timed;
};

TEST_F(FolderWatchTest, PhotoIsSentOnlyOnceUnchangedForTheSettleTime) {
    // Looks at 0, 1, 2, ...: the photo grows until the look at 2 s, then stays as it is.
    looks = {{{state("a.jpg", 10, 0)}, {}},
             {{state("a.jpg", 20, 1)}, {}},
             {{state("a.jpg", 30, 2)}, {}}};
    const auto summary = watch(8);
    EXPECT_EQ(time_of("OK — a.jpg"), 4.0);  // unchanged from the look at 2 s to the one at 4 s
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 1u);
}

// A watch's receipt: a row for each outcome as it comes, so a photo tried again has its failure
// and then its delivery; a photo still arriving at the end is not sent.
TEST_F(FolderWatchTest, ReceiptGivesEachPhotosLastOutcome) {
    service.seed_uploaded(CODE, EMAIL, {"old.jpg"});
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Rejected")});
    looks = {{{state("old.jpg", 1), state("b.jpg", 2)}, {}}};
    for (int i = 0; i < 4; ++i) looks.push_back({});
    looks.push_back({{state("b.jpg", 9, 5)}, {}});  // rewritten at 5 s: sent again once settled
    for (int i = 0; i < 3; ++i) looks.push_back({});
    looks.push_back({{state("late.jpg", 3)}, {}});  // still arriving when the watch ends
    TempDir reports;
    const auto summary = watch(10, 2, reports.path());
    ASSERT_EQ(summary.uploaded, 1);
    const uploader::Receipt receipt = uploader::read_receipt(summary.receipt);
    EXPECT_TRUE(receipt.head.finished);
    EXPECT_EQ(receipt.head.folder, folder.path());
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : receipt.rows) rows.emplace_back(row.relative_path, row.outcome);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"old.jpg", "already there"},
                                                                      {"b.jpg", "failed"},
                                                                      {"b.jpg", "delivered"},
                                                                      {"late.jpg", "not sent"}}));
    EXPECT_EQ(receipt.rows[2].bytes,
              static_cast<long long>(fs::file_size(folder.path() / "b.jpg")));
    EXPECT_EQ(receipt.rows[2].sent_name, "b.jpg");
    EXPECT_EQ(receipt.rows[3].error, summary.failures.at(0).error);
}

// A tethering tool writes .IMG_1.jpg, then renames it IMG_1.jpg: one photo, sent once.
TEST_F(FolderWatchTest, AWritersTemporaryFileIsNotSentButThePhotoItBecomesIs) {
    const FileState temporary = state(".IMG_1.jpg", 5);
    looks = {{{temporary}, {}}, {}, {}, {}};
    fs::rename(folder.path() / ".IMG_1.jpg", folder.path() / "IMG_1.jpg");
    looks.push_back({{state("IMG_1.jpg", 5, 4)}, {temporary.path}});
    const auto summary = watch(10);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.total_files, 1);
    const auto stored_names = stored();
    ASSERT_EQ(stored_names.size(), 1u);
    EXPECT_EQ(stored_names.begin()->first, "IMG_1.jpg");
}

// Under a rating filter the picks go as they settle, and a photo rated later (its sidecar
// written while the watch runs) then; one never picked is no part of the run.
TEST_F(FolderWatchTest, PicksAreSentAsTheySettleAndAPhotoRatedLaterThen) {
    write_bytes(folder.path() / "picked.jpg", jpeg_bytes(photo_image(96, 64, 3), 90));
    write_bytes(folder.path() / "picked.xmp", xmp_packet("4", ""));
    write_bytes(folder.path() / "later.jpg", jpeg_bytes(photo_image(96, 64, 4), 90));
    write_bytes(folder.path() / "never.jpg", jpeg_bytes(photo_image(96, 64, 5), 90));
    looks = {{{state("picked.jpg", 1), state("later.jpg", 2), state("never.jpg", 3)}, {}}};
    at_pause = [&](double elapsed) {
        if (elapsed >= 15 && !fs::exists(folder.path() / "later.xmp"))
            write_bytes(folder.path() / "later.xmp", xmp_packet("5", ""));
    };
    uploader::PlanOptions picks;
    picks.picks.min_rating = 3;
    const auto summary = watch(40, 2, {}, picks);
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.total_files, 2);
    EXPECT_EQ(summary.failed, 0);
    const double picked_at = time_of("OK — picked.jpg"), later_at = time_of("OK — later.jpg");
    EXPECT_GE(picked_at, 0);
    EXPECT_LT(picked_at, 5);
    EXPECT_GE(later_at, 15);
    EXPECT_LE(later_at, 15 + 10 + 2);
    EXPECT_FALSE(stored().contains("never.jpg"));
}

// A live run asks this computer's memory too: a name the service has from a different photo is
// a failure of its own kind, never "already there"; and a portrait's receipt row says it was
// turned upright.
TEST_F(FolderWatchTest, ADifferentPhotoUnderADeliveredNameIsRefusedAndATurnIsNoted) {
    const TempDir data;
    uploader::DeliveryMemory memory(uploader::DeliveryMemory::file_for(data.path(), CODE, EMAIL));
    memory.remember({"IMG_1.jpg", "CamA/IMG_1.jpg", {1, 0, 42}, "2027-01-02"});
    service.seed_uploaded(CODE, EMAIL, {"IMG_1.jpg"});
    make_photo(folder.path() / "portrait.jpg", 2, 6);
    looks = {{{state("IMG_1.jpg", 1), state("portrait.jpg", 2)}, {}}};
    delivery_memory = &memory;
    TempDir reports;
    const auto summary = watch(6, 2, reports.path());
    EXPECT_EQ(summary.uploaded, 1);
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].kind, FailureKind::different_photo);
    EXPECT_EQ(summary.failures[0].error,
              "the service already has a different photo under this name (sent from "
              "CamA/IMG_1.jpg on 2 Jan 2027). Choose a naming rule that keeps cameras apart to "
              "send it.");
    const uploader::Receipt receipt = uploader::read_receipt(summary.receipt);
    bool noted = false;
    for (const auto& row : receipt.rows)
        noted |= row.relative_path == "portrait.jpg" && row.note == "turned upright";
    EXPECT_TRUE(noted);
    EXPECT_TRUE(memory.find("portrait.jpg")) << "what the watch delivers is remembered";
}

TEST_F(FolderWatchTest, SkipRuleAndSameNameRule) {
    service.seed_uploaded(CODE, EMAIL, {"old.jpg"});
    looks = {{{state("old.jpg", 1), state("CamA/IMG_1.jpg", 2), state("CamB/IMG_1.jpg", 3)}, {}},
             {},
             {},
             {{state("CamC/IMG_1.jpg", 4)}, {}}};
    const auto summary = watch(8);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.skipped, 1);
    ASSERT_EQ(summary.failures.size(), 2u);
    for (const auto& failure : summary.failures) {
        EXPECT_NE(failure.error.find("same name (CamA/IMG_1.jpg)"), std::string::npos)
            << failure.filename << ": " << failure.error;
    }
    EXPECT_EQ(summary.failed, 2);
    EXPECT_EQ(summary.total_files, 4);
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(FolderWatchTest, FailedPhotoIsTriedAgainAfterItsPauseOrWhenItChanges) {
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Rejected"),
                                 ScriptedAnswer::detail(400, "Rejected")});
    looks = {{{state("a.jpg", 1), state("b.jpg", 2)}, {}}};
    // b.jpg is rewritten at 5 s: tried again once settled, long before its pause is over.
    for (int i = 0; i < 4; ++i) looks.push_back({});
    looks.push_back({{state("b.jpg", 9, 5)}, {}});
    const auto summary = watch(40);
    EXPECT_EQ(time_of("OK — b.jpg"), 7.0);
    EXPECT_EQ(time_of("OK — a.jpg"), 2.0 + uploader::watch_retry_pause(1));
    EXPECT_EQ(summary.uploaded, 2);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_TRUE(summary.failures.empty());
}

TEST_F(FolderWatchTest, PhotoGoneBeforeItSettledIsNotSentAndOneStillArrivingIsListed) {
    looks = {{{state("gone.jpg", 1)}, {}},
             {{}, {folder.path() / "gone.jpg"}},
             {},
             {},
             {{state("late.jpg", 2)}, {}}};
    const auto summary = watch(5);  // ends one second after late.jpg appeared
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0].filename, "late.jpg");
    EXPECT_EQ(summary.total_files, 1);
}

// A camera's Wi-Fi transfer that pauses far longer than the settle time: the JPEG waits until its
// end has arrived, then goes once, whole. The scripted tree writes the rest of the file when the
// look at 10 s reports the change.
TEST_F(FolderWatchTest, AJpegWaitsForItsEndHoweverLongTheWriterPauses) {
    const fs::path path = folder.path() / "slow.jpg";
    const std::string photo = jpeg_bytes(photo_image(200, 150, 3));
    write_bytes(path, photo.substr(0, photo.size() / 2));
    looks = {{{{path, photo.size() / 2, fs::file_time_type()}}, {}}};
    for (int i = 0; i < 9; ++i) looks.push_back({});
    looks.push_back({{{path, photo.size(), fs::file_time_type() + std::chrono::seconds(10)}}, {}});
    on_look = [&](std::size_t left) {
        if (left == 1) write_bytes(path, photo);
    };
    const auto summary = watch(16);
    EXPECT_GT(time_of("Waiting for slow.jpg to be written completely"), 0);
    EXPECT_EQ(time_of("OK — slow.jpg"), 12.0);
    EXPECT_EQ(summary.uploaded, 1);
    ASSERT_EQ(service.requests(UPLOAD_PATH).size(), 1u);
    EXPECT_EQ(stored().at("slow.jpg").sha256, sha256_of_bytes(photo));
}

// A photo that changes after it was delivered is not sent again under its name; the log and the
// receipt say so, and it still counts as delivered.
TEST_F(FolderWatchTest, APhotoChangedAfterItWasDeliveredIsNamedNotSentAgain) {
    looks = {{{state("a.jpg", 1)}, {}}};
    for (int i = 0; i < 4; ++i) looks.push_back({});
    looks.push_back({{state("a.jpg", 9, 5)}, {}});
    TempDir reports;
    const auto summary = watch(12, 2, reports.path());
    const std::string changed =
        "a.jpg: changed after it was delivered — not sent again: the service keeps the copy it "
        "has under this name";
    EXPECT_EQ(time_of(changed), 5.0);
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 1u);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.total_files, 1);
    const uploader::Receipt receipt = uploader::read_receipt(summary.receipt);
    ASSERT_EQ(receipt.rows.size(), 2u);
    EXPECT_EQ(receipt.rows[1].outcome, "delivered");
    EXPECT_EQ(receipt.rows[1].note, changed.substr(7));
}

// Every photo the watch had keeps one outcome, whatever became of its file, and the receipt's
// first line counts what its rows say: a photo cut short fails once and waits for its file to
// change, not for a pause; one that failed and was then deleted keeps its failure.
TEST_F(FolderWatchTest, EveryPhotoKeepsOneOutcomeWhateverBecameOfItsFile) {
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Rejected")});
    write_bytes(folder.path() / "empty.jpg", "");
    looks = {{{state("gone.jpg", 1), {folder.path() / "empty.jpg", 0, fs::file_time_type()}}, {}}};
    for (int i = 0; i < 3; ++i) looks.push_back({});
    looks.push_back({{}, {folder.path() / "gone.jpg"}});  // deleted after its failure
    for (int i = 0; i < 84; ++i) looks.push_back({});
    looks.push_back({{state("late.jpg", 3)}, {}});  // at 89 s: still arriving when the watch ends
    TempDir reports;
    const auto summary = watch(90, 2, reports.path());
    EXPECT_EQ(summary.total_files, 3);
    std::map<std::string, std::string> errors;
    for (const auto& failure : summary.failures) errors[failure.filename] = failure.error;
    EXPECT_EQ(errors, (std::map<std::string, std::string>{
                          {"empty.jpg", kestrova::INCOMPLETE_PHOTO},
                          {"gone.jpg", "Rejected"},
                          {"late.jpg", "Not delivered: the watch ended first"}}));
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 1u);  // empty.jpg never went, nor again
    const uploader::Receipt receipt = uploader::read_receipt(summary.receipt);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : receipt.rows) rows.emplace_back(row.relative_path, row.outcome);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows,
              (std::vector<std::pair<std::string, std::string>>{
                  {"empty.jpg", "failed"}, {"gone.jpg", "failed"}, {"late.jpg", "not sent"}}));
    EXPECT_NE(
        receipt.head.summary_line.find("3 photos: 0 uploaded; 2 failed; 0 skipped; 1 not sent"),
        std::string::npos)
        << receipt.head.summary_line;
}

// The real tree: what appears, grows, goes away, or arrives in a folder made later; a file the
// watch is done with is only listed, never reported as changed again.
TEST(ScanningSource, ReportsChangesAndStopsExaminingWhatTheWatchIsDoneWith) {
    TempDir root;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        fs::create_directories((root.path() / name).parent_path());
        std::ofstream(root.path() / name, std::ios::binary) << bytes;
    };
    const auto names = [&](const std::vector<fs::path>& paths) {
        std::set<std::string> found;
        for (const auto& path : paths) {
            found.insert(path.lexically_relative(root.path()).generic_string());
        }
        return found;
    };
    const auto changed = [&](const TreeChanges& changes) {
        std::vector<fs::path> paths;
        for (const auto& state : changes.changed) paths.push_back(state.path);
        return names(paths);
    };
    write("a.jpg", "a");
    write("done.jpg", "d");
    write("notes.txt", "not a photo");
    const auto source = uploader::make_scanning_source(root.path());

    auto changes = source->look();
    EXPECT_EQ(changed(changes), (std::set<std::string>{"a.jpg", "done.jpg"}));
    EXPECT_TRUE(source->look().changed.empty());

    source->stop_examining(root.path() / "done.jpg");
    write("a.jpg", "aa");
    write("done.jpg", "dd");
    write("Card 2/new/b.jpg", "b");
    changes = source->look();
    EXPECT_EQ(changed(changes), (std::set<std::string>{"a.jpg", "Card 2/new/b.jpg"}));
    EXPECT_TRUE(changes.removed.empty());

    fs::remove(root.path() / "done.jpg");
    fs::remove(root.path() / "a.jpg");
    changes = source->look();
    EXPECT_TRUE(changes.changed.empty());
    EXPECT_EQ(names(changes.removed), (std::set<std::string>{"a.jpg", "done.jpg"}));

    // A delivered file is examined only every SELDOM_LOOKS looks: a change shows there.
    source->examine_seldom(root.path() / "Card 2/new/b.jpg");
    write("Card 2/new/b.jpg", "bbb");
    int looks_until_seen = 0;
    do {
        changes = source->look();
        ++looks_until_seen;
    } while (changes.changed.empty() && looks_until_seen <= uploader::SELDOM_LOOKS);
    EXPECT_EQ(changed(changes), (std::set<std::string>{"Card 2/new/b.jpg"}));
    EXPECT_GT(looks_until_seen, 1);
}

TEST(WatchRetryPause, DoublesFromThirtySecondsUpToTenMinutes) {
    EXPECT_EQ(uploader::watch_retry_pause(1), 30);
    EXPECT_EQ(uploader::watch_retry_pause(2), 60);
    EXPECT_EQ(uploader::watch_retry_pause(5), 480);
    EXPECT_EQ(uploader::watch_retry_pause(6), 600);
    EXPECT_EQ(uploader::watch_retry_pause(60), 600);
}

}  // namespace
}  // namespace kestrova::testing
