// Progress events: each counted line and failure line made from its fields, byte for byte, with
// the fields the front ends read.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run/progress.h"

namespace kestrova {
namespace {

// What an event is, by which of its parts are set.
enum class Kind { message, count, step, outcome, counted_outcome, counted_step };

// Reads only which optional parts are set, not the text. Count and photo are tested together
// first, because either test alone would also match an event carrying both: "[1/8] Downloaded Day
// 1/IMG_1.jpg" would come out as count instead of counted_step.
Kind kind_of(const ProgressEvent& event) {
    if (event.count && event.photo) {
        return event.is_photo_outcome() ? Kind::counted_outcome : Kind::counted_step;
    }
    if (event.count) return Kind::count;
    // With no count, is_photo_outcome() separates news that settles a photo from news along the
    // way: the cases below expect outcome for refused, already_there and not_sent, but step for a
    // retry and for sending.
    if (event.photo) return event.is_photo_outcome() ? Kind::outcome : Kind::step;
    return Kind::message;
}

// Members not named here keep their defaults, so the news carries a state and an error but no sent
// name.
PhotoNews failed(std::string error) {
    return {.state = PhotoState::failed, .error = std::move(error)};
}

// The last braces of an upload_line call are the running counts in the order uploaded, failed,
// skipped. In the first case {1, 0, 4} must print as "(1 uploaded, 0 failed, 4 skipped)", and the
// three add up to the 5 in "[5/10]".
TEST(ProgressEvents, EveryLineComesFromItsParts) {
    // Serves both as the refusal's error and as part of the expected line, so the two cannot drift
    // apart.
    const std::string clash =
        "Another photo in this upload has the same name (CamA/IMG_5001.jpg); the service keeps one "
        "photo per name. Rename this one and upload again.";
    const PhotoNews delivered{.state = PhotoState::delivered};
    const struct {
        const char* label;
        ProgressEvent event;
        std::string line;
        Kind kind;
        long long done, total;  // a counted line's place
    } cases[] = {
        {"folder upload: sent", upload_line(5, 10, "day1/IMG_3.jpg", delivered, {1, 0, 4}),
         "[5/10] OK — day1/IMG_3.jpg (1 uploaded, 0 failed, 4 skipped)", Kind::counted_outcome, 5,
         10},
        {"folder upload: failed", upload_line(2, 3, "2_bad.jpg", failed("HTTP 413"), {1, 1, 0}),
         "[2/3] FAIL — 2_bad.jpg: HTTP 413 (1 uploaded, 1 failed, 0 skipped)",
         Kind::counted_outcome, 2, 3},
        {"folder upload: a same-name refusal",
         upload_line(1, 3, "CamB/IMG_5001.jpg", {.state = PhotoState::refused, .error = clash},
                     {0, 1, 0}),
         "[1/3] FAIL — CamB/IMG_5001.jpg: " + clash + " (0 uploaded, 1 failed, 0 skipped)",
         Kind::counted_outcome, 1, 3},
        {"folder upload: an empty error stays empty in the line",
         upload_line(1, 1, "a.jpg", failed(""), {0, 1, 0}),
         "[1/1] FAIL — a.jpg:  (0 uploaded, 1 failed, 0 skipped)", Kind::counted_outcome, 1, 1},
        {"Drive import: downloaded, waiting for the upload stage",
         download_line(1, 8, "Day 1/IMG_1.jpg", {.state = PhotoState::waiting}),
         "[1/8] Downloaded Day 1/IMG_1.jpg", Kind::counted_step, 1, 8},
        {"Drive import: a failed download keeps its backslash name",
         download_line(3, 8, "a\\b.jpg", failed("HTTP 500")),
         "[3/8] FAIL download — a\\b.jpg: HTTP 500", Kind::counted_outcome, 3, 8},
        {"compressor: before its file", compress_line(1, 6, "sub/a.jpg"), "[1/6] sub/a.jpg",
         Kind::count, 1, 6},
        {"a refusal outside the counted lines",
         photo_outcome("IMG_2.jfif", {.state = PhotoState::refused,
                                      .error = "not a photo type this program uploads"}),
         "FAIL — IMG_2.jfif: not a photo type this program uploads", Kind::outcome, 0, 0},
        {"already there has no line",
         photo_outcome("a.jpg", {.state = PhotoState::already_there, .sent_name = "a.jpg"}), "",
         Kind::outcome, 0, 0},
        {"not sent has no line",
         photo_outcome("a.jpg", {.state = PhotoState::not_sent, .error = "Cancelled"}), "",
         Kind::outcome, 0, 0},
        {"a retry", retry_line("day1/IMG_1.jpg", 4, "HTTP 503"),
         "Retrying day1/IMG_1.jpg in 4 s: HTTP 503", Kind::step, 0, 0},
        {"a retry after a short pause", retry_line("a.jpg", 0.5, "busy"),
         "Retrying a.jpg in 0.5 s: busy", Kind::step, 0, 0},
        {"a step is not a line", photo_step("a.jpg", PhotoState::sending), "", Kind::step, 0, 0},
        {"a plain message",
         progress_message("Checking already-uploaded photos (skip duplicates on retry)..."),
         "Checking already-uploaded photos (skip duplicates on retry)...", Kind::message, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.event.text, c.line);
        // Formatting must return the stored text unchanged, including the empty text of events
        // that have no line.
        EXPECT_EQ(format_progress(c.event), c.line);
        EXPECT_EQ(kind_of(c.event), c.kind);
        // A missing count reads as 0 here, so these two checks cannot tell it from a count of 0 of
        // 0; the kind check above does that.
        EXPECT_EQ(c.event.count ? c.event.count->done : 0, c.done);
        EXPECT_EQ(c.event.count ? c.event.count->total : 0, c.total);
    }
}

TEST(ProgressEvents, ATextSinkPassesEachLineOnAndNoCallbackGivesNoSink) {
    std::vector<std::string> lines;
    // The callback holds a reference to lines, so lines has to outlive the sink.
    const ProgressSink sink = text_sink([&](const std::string& line) { lines.push_back(line); });
    sink(compress_line(2, 3, "b.jpg"));
    sink(progress_message("Skipped b.jpg: bad data"));
    // This event and the next have empty text. The sink must drop them, not pass on empty strings,
    // which would show up as extra entries in the comparison below.
    sink(photo_step("b.jpg", PhotoState::preparing));
    sink(photo_outcome("b.jpg", {.state = PhotoState::already_there}));
    EXPECT_EQ(lines, (std::vector<std::string>{"[2/3] b.jpg", "Skipped b.jpg: bad data"}));
    // An empty callback must give a sink that itself tests false, not one that wraps a call to
    // nothing.
    EXPECT_FALSE(text_sink({}));
}

}  // namespace
}  // namespace kestrova
