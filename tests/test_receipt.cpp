// A run's receipt (CSV, one row per photo) and sending again what it lists as failed or not sent,
// against the event service stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>

#include "files/file_io.h"
#include "text/csv.h"
#include "text/utf8_path.h"
#include "upload_fixture.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/receipts/receipt.h"
#include "uploader/receipts/retry_failed.h"
#include "uploader/run/folder_upload.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using uploader::Receipt;
using uploader::ReceiptRow;

TEST(CsvCells, QuoteWhatSpreadsheetsSplitAndDisarmFormulas) {
    const struct {
        std::string text, cell;
    } cases[] = {
        {"IMG_1.jpg", "IMG_1.jpg"},
        {"a,b.jpg", "\"a,b.jpg\""},
        {"say \"cheese\".jpg", "\"say \"\"cheese\"\".jpg\""},
        {"two\nlines.jpg", "\"two\nlines.jpg\""},
        {"čaj/Ž 1.jpg", "čaj/Ž 1.jpg"},
        {"=HYPERLINK(\"x\").jpg", "\"'=HYPERLINK(\"\"x\"\").jpg\""},
        {"+1.jpg", "'+1.jpg"},
        {"-1.jpg", "'-1.jpg"},
        {"@SUM(A1).jpg", "'@SUM(A1).jpg"},
        {"'quoted.jpg", "''quoted.jpg"},
        {"", ""},
    };
    std::vector<std::string> all;
    for (const auto& c : cases) {
        EXPECT_EQ(csv_cell(c.text), c.cell) << c.text;
        all.push_back(c.text);
    }
    // Every cell comes back exactly, the guard taken off again, line breaks and all.
    const auto records = read_csv(csv_record(all) + csv_record({"x", "y"}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], all);
    EXPECT_EQ(records[1], (std::vector<std::string>{"x", "y"}));
    // A record cut off mid-write is read as far as it goes.
    EXPECT_EQ(read_csv("a,b\r\nc,\"d"),
              (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d"}}));
}

class ReceiptTest : public UploadServiceTest {
  protected:
    fs::path reports() const { return data.path() / "reports"; }

    // A fixed moment, so names and times do not depend on when the test runs.
    static system_clock::time_point moment() { return system_clock::from_time_t(1777000000); }
    static uploader::WallClock fixed_clock() {
        return [] { return moment(); };
    }

    uploader::UploadSummary run(const uploader::UploadPlan& plan,
                                std::function<void(const ProgressEvent&)> also = {}) {
        return uploader::upload_plan_with_receipt(plan, delivery(validation(), nullptr, also),
                                                  reports(), fixed_clock());
    }

    // Each photo's last outcome.
    static std::map<std::string, ReceiptRow> by_path(const Receipt& receipt) {
        std::map<std::string, ReceiptRow> rows;
        for (const ReceiptRow& row : receipt.outcomes()) rows[row.relative_path] = row;
        return rows;
    }

    TempDir data;
};

// Delivered, already there, refused and failed photos each get their row, with the numbers the
// summary gives, and the first line says the run finished and how.
TEST_F(ReceiptTest, RowsMatchTheSummary) {
    set_workers(1);
    make_photo(folder.path() / "day1" / "IMG_1.jpg", 1);
    make_photo(folder.path() / "day1" / "IMG_2.jpg", 2);
    make_photo(folder.path() / "day1" / "IMG_3.jpg", 3);
    make_photo(folder.path() / "day2" / "IMG_3.jpg", 4);  // the name of day1's: refused
    make_photo(folder.path() / "day2" / "=1+1,\"x\".jpg", 5);
    service.seed_uploaded(CODE, EMAIL, {"IMG_1.jpg"});
    // The first photo sent (IMG_2, in listing order) is refused by the service.
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Not a photo we accept")});

    const auto summary = run(uploader::plan_folder(folder.path()));
    ASSERT_EQ(summary.uploaded, 2) << uploader::format_summary(summary);
    ASSERT_EQ(summary.failed, 2);
    ASSERT_EQ(summary.skipped, 1);
    ASSERT_FALSE(summary.receipt.empty());
    EXPECT_EQ(summary.receipt.parent_path(), reports());
    EXPECT_TRUE(std::regex_match(utf8_of(summary.receipt.filename()),
                                 std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_12345678\.csv)")))
        << summary.receipt;

    const Receipt receipt = uploader::read_receipt(summary.receipt);
    EXPECT_TRUE(receipt.head.finished);
    EXPECT_EQ(receipt.head.summary_line.substr(0, 9), "Finished ");
    EXPECT_NE(
        receipt.head.summary_line.find("5 photos: 2 uploaded; 2 failed; 1 skipped; 0 not sent"),
        std::string::npos)
        << receipt.head.summary_line;
    EXPECT_EQ(receipt.head.event_code, CODE);
    EXPECT_EQ(receipt.head.event_name, "Spring Gala");
    EXPECT_EQ(receipt.head.email, EMAIL);
    EXPECT_EQ(receipt.head.folder, folder.path());
    EXPECT_EQ(receipt.rows.size(), 5u);

    const auto rows = by_path(receipt);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.at("day1/IMG_1.jpg").outcome, "already there");
    EXPECT_EQ(rows.at("day1/IMG_1.jpg").sent_name, "IMG_1.jpg");
    EXPECT_EQ(rows.at("day1/IMG_2.jpg").outcome, "failed");
    EXPECT_NE(rows.at("day1/IMG_2.jpg").error.find("Not a photo we accept"), std::string::npos);
    EXPECT_EQ(rows.at("day1/IMG_3.jpg").outcome, "delivered");
    // The original goes as it is: the bytes sent are the file's.
    EXPECT_EQ(rows.at("day1/IMG_3.jpg").bytes,
              static_cast<long long>(fs::file_size(folder.path() / "day1" / "IMG_3.jpg")));
    EXPECT_EQ(rows.at("day2/IMG_3.jpg").outcome, "failed");
    const ReceiptRow& tricky = rows.at("day2/=1+1,\"x\".jpg");
    EXPECT_EQ(tricky.outcome, "delivered");
    EXPECT_EQ(tricky.sent_name, "=1+1,\"x\".jpg");
    EXPECT_FALSE(tricky.time.empty());
    // In the file the formula is disarmed for spreadsheets.
    const std::string text = read_whole_file(summary.receipt);
    EXPECT_NE(text.find("\"day2/=1+1,\"\"x\"\".jpg\",\"'=1+1,\"\"x\"\".jpg\""), std::string::npos)
        << text;
}

// A cancelled run names each photo it never sent; its first line says it was cancelled.
TEST_F(ReceiptTest, CancelledRunListsWhatWasNotSent) {
    for (int i = 1; i <= 3; ++i) {
        make_photo(folder.path() / ("IMG_" + std::to_string(i) + ".jpg"), i);
    }
    make_photo(folder.path() / "sub" / "IMG_1.jpg", 9);  // refused for its name
    // The refusal is counted before any upload starts: cancelled there, no photo is sent.
    const auto summary = run(uploader::plan_folder(folder.path()), [&](const ProgressEvent& e) {
        if (e.count && e.count->stage == ProgressStage::upload) cancel_flag = true;
    });
    ASSERT_TRUE(summary.cancelled);
    ASSERT_EQ(summary.not_sent, 3);
    const Receipt receipt = uploader::read_receipt(summary.receipt);
    EXPECT_EQ(receipt.head.summary_line.substr(0, 10), "Cancelled ");
    EXPECT_NE(
        receipt.head.summary_line.find("4 photos: 0 uploaded; 1 failed; 0 skipped; 3 not sent"),
        std::string::npos)
        << receipt.head.summary_line;
    const auto rows = by_path(receipt);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at("sub/IMG_1.jpg").outcome, "failed");
    for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}) {
        EXPECT_EQ(rows.at(name).outcome, "not sent") << name;
        EXPECT_EQ(rows.at(name).error, "Cancelled") << name;
    }
}

// A run cut off before its end leaves the rows it wrote and a first line that says it did not
// finish; the next start finds it once, and a later run of that delivery settles it.
TEST_F(ReceiptTest, InterruptedRunIsFoundOnceForResuming) {
    make_photo(folder.path() / "IMG_1.jpg", 1);
    make_photo(folder.path() / "IMG_2.jpg", 2);
    fs::path file;
    {
        const uploader::UploadPlan plan = uploader::plan_folder(folder.path());
        uploader::ReceiptWriter writer(
            reports(),
            uploader::receipt_head(delivery(validation(), nullptr, {}), plan.source, plan.folder),
            fixed_clock());
        writer.record(upload_line(
            1, 2, "IMG_1.jpg",
            {.state = PhotoState::delivered, .sent_name = "IMG_1.jpg", .bytes = 1234}, {1, 0, 0}));
        file = writer.path();
        // No finish: the power went.
    }
    const Receipt cut = uploader::read_receipt(file);
    EXPECT_FALSE(cut.head.finished);
    ASSERT_EQ(cut.rows.size(), 1u);
    EXPECT_EQ(cut.rows[0].bytes, 1234);

    const auto found = uploader::interrupted_receipt(reports());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, file);
    EXPECT_EQ(found->head.folder, folder.path());
    EXPECT_EQ(found->head.event_code, CODE);
    uploader::mark_resume_offered(file);
    EXPECT_FALSE(uploader::interrupted_receipt(reports()));
    EXPECT_FALSE(uploader::read_receipt(file).head.finished);

    // Another interrupted run, then a finished one of the same delivery: nothing to resume.
    { uploader::ReceiptWriter again(reports(), cut.head, fixed_clock()); }
    ASSERT_TRUE(uploader::interrupted_receipt(reports()));
    run(uploader::plan_folder(folder.path()));
    EXPECT_FALSE(uploader::interrupted_receipt(reports()));
    // Three runs in the same second of the fixed clock: three files, the last the newest.
    EXPECT_EQ(uploader::list_receipts(reports()).size(), 3u);
    const auto last = uploader::last_receipt(reports(), CODE);
    ASSERT_TRUE(last);
    EXPECT_TRUE(uploader::read_receipt(*last).head.finished);
    EXPECT_FALSE(uploader::last_receipt(reports(), "87654321"));
}

// A receipt that cannot be written never fails the run: one message says so.
TEST_F(ReceiptTest, UnwritableReportsFolderDoesNotFailTheRun) {
    make_photo(folder.path() / "IMG_1.jpg", 1);
    fs::create_directories(data.path());
    write_bytes(reports(), "a file where the folder should be");

    const auto summary = run(uploader::plan_folder(folder.path()));
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_TRUE(summary.receipt.empty());
    long long told = 0;
    for (const ProgressEvent& event : events) {
        if (event.text.starts_with("The receipt of this run could not be written: ")) ++told;
    }
    EXPECT_EQ(told, 1);
}

TEST_F(ReceiptTest, ReceiptsOlderThanAYearAreRemoved) {
    fs::create_directories(reports());
    const auto now = moment();
    const struct {
        const char* name;
        std::chrono::hours age;
        bool kept;
    } cases[] = {
        {"2025-01-01_10-00-00_12345678.csv", std::chrono::hours(24 * 366), false},
        {"2025-06-01_10-00-00_12345678.csv", std::chrono::hours(24 * 364), true},
        {"2026-01-01_10-00-00_12345678.csv", std::chrono::hours(1), true},
    };
    for (const auto& c : cases) {
        write_bytes(reports() / c.name, "# Finished\r\n");
        fs::last_write_time(reports() / c.name, std::chrono::file_clock::from_sys(now - c.age));
    }
    write_bytes(reports() / "notes.txt", "not a receipt");
    fs::last_write_time(reports() / "notes.txt",
                        std::chrono::file_clock::from_sys(now - std::chrono::hours(24 * 800)));

    EXPECT_EQ(uploader::remove_old_receipts(reports(), now), 1);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(reports() / c.name), c.kept) << c.name;
    EXPECT_TRUE(fs::exists(reports() / "notes.txt"));
    EXPECT_EQ(uploader::remove_old_receipts(data.path() / "missing", now), 0);
}

// Sending again takes exactly the photos whose last outcome was failed or not sent, as their
// files are now; one that is gone fails with a reason that says so, and one that lost its name to
// another photo stays refused.
TEST_F(ReceiptTest, SendingAgainTakesExactlyTheFailedAndNotSent) {
    const auto name = [](int i) { return "IMG_" + std::to_string(i) + ".jpg"; };
    for (int i = 1; i <= 4; ++i) make_photo(folder.path() / name(i), i);
    make_photo(folder.path() / "sub" / "IMG_2.jpg", 9);  // refused for its name
    service.seed_uploaded(CODE, EMAIL, {"IMG_1.jpg"});
    // Cancelled at the refusal's line, before any upload starts: the others are not sent.
    const auto first = run(uploader::plan_folder(folder.path()), [&](const ProgressEvent& e) {
        if (e.count && e.count->stage == ProgressStage::upload) cancel_flag = true;
    });
    ASSERT_TRUE(first.cancelled);
    const Receipt receipt = uploader::read_receipt(first.receipt);
    EXPECT_EQ(uploader::failed_in(receipt), 4u);

    fs::remove(folder.path() / "IMG_4.jpg");
    make_photo(folder.path() / "IMG_3.jpg", 30);  // changed since: sent as it is now
    make_photo(folder.path() / "IMG_5.jpg", 5);   // new since: not part of that run
    const uploader::UploadPlan plan = uploader::plan_failed_again(receipt);
    std::vector<std::pair<std::string, uploader::PlanDecision>> planned;
    for (const auto& photo : plan.photos) planned.emplace_back(photo.name, photo.decision);
    using uploader::PlanDecision;
    EXPECT_EQ(planned, (std::vector<std::pair<std::string, PlanDecision>>{
                           {"IMG_2.jpg", PlanDecision::send},
                           {"IMG_3.jpg", PlanDecision::send},
                           {"sub/IMG_2.jpg", PlanDecision::same_name},
                           {"IMG_4.jpg", PlanDecision::gone}}));

    cancel_flag = false;
    service.clear_log();
    const auto again = run(plan);
    EXPECT_EQ(again.uploaded, 2) << uploader::format_summary(again);
    ASSERT_EQ(again.failures.size(), 2u);
    EXPECT_EQ(again.failures[1].filename, "IMG_4.jpg");
    EXPECT_NE(again.failures[1].error.find("moved or deleted"), std::string::npos);
    std::vector<std::string> sent;
    for (const auto& request : service.requests(UPLOAD_PATH)) {
        for (const auto& part : request.parts) {
            if (part.name == "file" && part.filename) sent.push_back(*part.filename);
        }
    }
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"IMG_2.jpg", "IMG_3.jpg"}));
    EXPECT_EQ(stored().at("IMG_3.jpg").sha256, sha256_of_file(folder.path() / "IMG_3.jpg"));
    // The run of the photos sent again has its own receipt, of those photos alone.
    const auto rows = by_path(uploader::read_receipt(again.receipt));
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at("IMG_4.jpg").outcome, "failed");

    // A Drive import's photos are not on this computer.
    Receipt drive = receipt;
    drive.head.folder.clear();
    EXPECT_THROW(uploader::plan_failed_again(drive), std::runtime_error);
}

}  // namespace
}  // namespace kestrova::testing
