// Progress events: each counted line and failure line made from its fields, byte for byte, with
// the fields the front ends read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/progress.h"

namespace kestrova {
namespace {

// Each row calls one builder and lists the text and fields its event must carry. The braces hold
// uploaded, failed and skipped counts: {1, 0, 4} prints as "1 uploaded, 0 failed, 4 skipped", and
// in these rows their sum equals the done count.
TEST(ProgressEvents, EveryCountedLineComesFromItsFields) {
    const std::string clash =
        "Another photo in this upload has the same name (CamA/IMG_5001.jpg); the service keeps one "
        "photo per name. Rename this one and upload again.";
    const struct {
        const char* label;
        ProgressEvent event;
        // Exact text, down to the two spaces left when a failure has an empty error. Retry delays
        // print without needless decimals: 4 gives "4 s", 0.5 gives "0.5 s". It is empty for a
        // photo step, which has fields but no line.
        std::string line;
        ProgressStage stage;
        // Both stay 0 for events outside a count, such as retries, steps and plain messages.
        long long done, total;
        // A failure outside the count is not_counted rather than failed, so a front end can tell
        // it from one that belongs to the done and total figures. Events that report no result
        // carry none.
        ProgressOutcome outcome;
    } cases[] = {
        {"folder upload: sent", upload_line(5, 10, true, "day1/IMG_3.jpg", "", {1, 0, 4}),
         "[5/10] OK — day1/IMG_3.jpg (1 uploaded, 0 failed, 4 skipped)", ProgressStage::upload, 5,
         10, ProgressOutcome::ok},
        {"folder upload: failed", upload_line(2, 3, false, "2_bad.jpg", "HTTP 413", {1, 1, 0}),
         "[2/3] FAIL — 2_bad.jpg: HTTP 413 (1 uploaded, 1 failed, 0 skipped)",
         ProgressStage::upload, 2, 3, ProgressOutcome::failed},
        {"folder upload: a same-name refusal",
         upload_line(1, 3, false, "CamB/IMG_5001.jpg", clash, {0, 1, 0}),
         "[1/3] FAIL — CamB/IMG_5001.jpg: " + clash + " (0 uploaded, 1 failed, 0 skipped)",
         ProgressStage::upload, 1, 3, ProgressOutcome::failed},
        {"folder upload: an empty error stays empty in the line",
         upload_line(1, 1, false, "a.jpg", "", {0, 1, 0}),
         "[1/1] FAIL — a.jpg:  (0 uploaded, 1 failed, 0 skipped)", ProgressStage::upload, 1, 1,
         ProgressOutcome::failed},
        {"Drive import: downloaded", download_line(1, 8, true, "Day 1/IMG_1.jpg", ""),
         "[1/8] Downloaded Day 1/IMG_1.jpg", ProgressStage::download, 1, 8, ProgressOutcome::ok},
        {"Drive import: a failed download keeps its backslash name",
         download_line(3, 8, false, "a\\b.jpg", "HTTP 500"),
         "[3/8] FAIL download — a\\b.jpg: HTTP 500", ProgressStage::download, 3, 8,
         ProgressOutcome::failed},
        {"compressor: before its file", compress_line(1, 6, "sub/a.jpg"), "[1/6] sub/a.jpg",
         ProgressStage::compress, 1, 6, ProgressOutcome::none},
        {"a failure outside the counted lines",
         failure_line("IMG_2.jfif", "not a photo type this program uploads"),
         "FAIL — IMG_2.jfif: not a photo type this program uploads", ProgressStage::message, 0, 0,
         ProgressOutcome::not_counted},
        {"a retry", retry_line("day1/IMG_1.jpg", 4, "HTTP 503"),
         "Retrying day1/IMG_1.jpg in 4 s: HTTP 503", ProgressStage::photo, 0, 0,
         ProgressOutcome::none},
        {"a retry after a short pause", retry_line("a.jpg", 0.5, "busy"),
         "Retrying a.jpg in 0.5 s: busy", ProgressStage::photo, 0, 0, ProgressOutcome::none},
        {"a step is not a line", photo_step("a.jpg", PhotoStep::sending), "", ProgressStage::photo,
         0, 0, ProgressOutcome::none},
        {"a plain message",
         progress_message("Checking already-uploaded photos (skip duplicates on retry)..."),
         "Checking already-uploaded photos (skip duplicates on retry)...", ProgressStage::message,
         0, 0, ProgressOutcome::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.event.text, c.line);
        // The stored text and the formatter must agree, so a reader may use either one and get the
        // same line.
        EXPECT_EQ(format_progress(c.event), c.line);
        EXPECT_EQ(c.event.stage, c.stage);
        EXPECT_EQ(c.event.done, c.done);
        EXPECT_EQ(c.event.total, c.total);
        EXPECT_EQ(c.event.outcome, c.outcome);
    }
}

TEST(ProgressEvents, ATextSinkPassesEachLineOnAndNoCallbackGivesNoSink) {
    std::vector<std::string> lines;
    // The callback captures the vector by reference, so the vector is declared first and outlives
    // the sink.
    const ProgressSink sink = text_sink([&](const std::string& line) { lines.push_back(line); });
    sink(compress_line(2, 3, "b.jpg"));
    sink(progress_message("Skipped b.jpg: bad data"));
    // Read straight after the two calls with no waiting, so the sink must run its callback before
    // it returns, and in call order.
    EXPECT_EQ(lines, (std::vector<std::string>{"[2/3] b.jpg", "Skipped b.jpg: bad data"}));
    // An empty callback yields a sink that tests false, which lets a caller see that nobody is
    // listening before it sends an event.
    EXPECT_FALSE(text_sink({}));
}

}  // namespace
}  // namespace kestrova
