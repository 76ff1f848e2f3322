/*
 * Checks the text report of an upload run and the bookkeeping that makes the run's counts add up.
 * Apart from one empty run, the tests start from a fresh summary whose counts balance and change
 * only the fields they are about, so they share no state. The report is compared whole or cut into
 * lines and read by index, which makes a line's position part of what is tested. The bookkeeping
 * test passes its summary to account_for_every_photo, which changes it in place and returns just
 * the failures it added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uploader/run/summary.h"

namespace {

using kestrova::uploader::account_for_every_photo;
using kestrova::uploader::format_summary;
using kestrova::uploader::UploadFailure;
using kestrova::uploader::UploadSummary;

// The counts balance: 7 uploaded + 3 skipped + 2 failed = 12. The accounting cases below work out
// their gaps from these numbers. The failures list stays empty although failed is 2, so a test
// that needs entries adds them.
UploadSummary make_summary() {
    UploadSummary s;
    s.event_name = "Spring Gala";
    s.photographer_name = "Ana Novak";
    s.folder = "/photos/gala";
    s.total_files = 12;
    s.uploaded = 7;
    s.skipped = 3;
    s.failed = 2;
    s.elapsed_seconds = 75.9;
    return s;
}

// A text ending in a line break yields one more, empty, line, so the line counts below also catch
// a trailing break.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        // On the last line end is npos and the length is huge; substr cuts it to what is left, so
        // that line needs no special case.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Failures keep the order they were given (b before a), an empty error still gets its colon and
// space, and a cancelled run shows "Not sent" even at 0.
TEST(FormatSummary, FullReportWithFailuresAndCancellation) {
    auto s = make_summary();
    s.cancelled = true;
    s.not_sent = 0;
    s.failures = {{"b/IMG_9.jpg", "HTTP 502"}, {"a/IMG_1.jpg", ""}};
    EXPECT_EQ(format_summary(s),
              "Upload summary\n"
              "  Event: Spring Gala\n"
              "  Photographer: Ana Novak\n"
              "  Folder: /photos/gala\n"
              "  Total files: 12\n"
              "  Uploaded: 7\n"
              "  Skipped (already uploaded): 3\n"
              "  Failed: 2\n"
              "  Not sent (cancelled): 0\n"
              "  Duration: 1m 15s\n"
              "  Status: Cancelled\n"
              "  Failures:\n"
              "    - b/IMG_9.jpg: HTTP 502\n"
              "    - a/IMG_1.jpg: \n"
              "Thumbnails and search indexing are done later by the event admin.");
}

TEST(FormatSummary, EmptyRunHasTenLinesAndNoTrailingBreak) {
    UploadSummary s;
    const auto text = format_summary(s);
    const auto lines = split_lines(text);
    // Heading, three names, four counts, duration and closing line; a run that wasn't cancelled
    // has no status line, and an empty list no "Failures:" heading.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "  Event: ");
    EXPECT_EQ(lines[8], "  Duration: 0s");
    EXPECT_NE(text.back(), '\n');
}

TEST(FormatSummary, CancelledWithoutFailuresStandsBeforeClosingLine) {
    auto s = make_summary();
    s.cancelled = true;
    s.not_sent = 37;
    const auto lines = split_lines(format_summary(s));
    // Cancelling adds two lines to the ten: "Not sent" at index 8, which moves the duration to 9,
    // and the status at 10.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[8], "  Not sent (cancelled): 37");
    EXPECT_EQ(lines[10], "  Status: Cancelled");
}

// Fractions are cut off, not rounded (59.99 is still 59s), and minutes don't turn into hours: 7200
// seconds are 120m 0s.
TEST(FormatSummary, Durations) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.4, "0s"},      {59.99, "59s"},     {60.0, "1m 0s"},
        {75.9, "1m 15s"}, {754.9, "12m 34s"}, {7200.0, "120m 0s"},
    };
    for (const auto& c : cases) {
        auto s = make_summary();
        s.elapsed_seconds = c.seconds;
        EXPECT_EQ(split_lines(format_summary(s))[8], std::string("  Duration: ") + c.text)
            << c.seconds;
    }
}

TEST(FormatSummary, FailureListIsCappedAtTwenty) {
    const struct {
        int failures;
        std::size_t failure_lines;
        const char* more_line;  // nullptr: no "... and N more"
    } cases[] = {
        {20, 20, nullptr}, {21, 20, "    ... and 1 more"}, {45, 20, "    ... and 25 more"}};
    for (const auto& c : cases) {
        auto s = make_summary();
        for (int i = 0; i < c.failures; ++i) {
            // Only the list grows while failed stays 2, so the "more" number comes from the list:
            // 45 - 20 = 25.
            s.failures.push_back({"IMG_" + std::to_string(i) + ".jpg", "boom"});
        }
        const auto lines = split_lines(format_summary(s));
        std::size_t listed = 0;
        for (const auto& line : lines) {
            if (line.rfind("    - ", 0) == 0) ++listed;
        }
        EXPECT_EQ(listed, c.failure_lines) << c.failures;
        EXPECT_EQ(lines[10], "    - IMG_0.jpg: boom");
        // The closing sentence is last, so the line before it is either the "more" line or the
        // last failure listed.
        const auto& before_last = lines[lines.size() - 2];
        if (c.more_line) {
            EXPECT_EQ(before_last, c.more_line);
        } else {
            EXPECT_EQ(before_last, "    - IMG_19.jpg: boom");
        }
    }
}

// A run that would end with photos missing from its counts lists them as failures instead.
TEST(AccountForEveryPhoto, MissingPhotosBecomeFailures) {
    // The gap is 12 - uploaded - 3 - 2. With 4 uploaded it is 3: one photo has a name, so two are
    // added as "(name unknown)". Cancelled with 1 uploaded, the gap of 6 goes to not_sent.
    const struct {
        const char* label;
        long long uploaded;  // of 12, with 3 skipped and 2 failed
        bool cancelled;
        std::vector<std::string> without_outcome;
        std::vector<std::string> added;  // file names of the failures added
        long long not_sent;
    } cases[] = {
        {"adds up", 7, false, {}, {}, 0},
        {"named", 5, false, {"a/IMG_1.jpg", "IMG_2.jpg"}, {"a/IMG_1.jpg", "IMG_2.jpg"}, 0},
        {"beyond the names",
         4,
         false,
         {"IMG_2.jpg"},
         {"IMG_2.jpg", "(name unknown)", "(name unknown)"},
         0},
        // A cancelled run's photos without an outcome were never sent: no failures.
        {"cancelled", 1, true, {"IMG_2.jpg"}, {}, 6},
        {"cancelled after all were counted", 7, true, {}, {}, 0},
    };
    for (const auto& c : cases) {
        auto s = make_summary();
        s.uploaded = c.uploaded;
        s.cancelled = c.cancelled;
        // Two entries to match failed = 2, so that the count and the list can be compared after
        // the call.
        s.failures = {{"x.jpg", "HTTP 502"}, {"y.jpg", "HTTP 502"}};
        const auto added = account_for_every_photo(s, c.without_outcome);
        std::vector<std::string> names;
        for (const auto& failure : added) {
            names.push_back(failure.filename);
            EXPECT_EQ(failure.error, "not accounted for") << c.label;
        }
        EXPECT_EQ(names, c.added) << c.label;
        EXPECT_EQ(s.failed, static_cast<long long>(s.failures.size())) << c.label;
        EXPECT_EQ(s.failures.size(), 2 + added.size()) << c.label;
        EXPECT_EQ(s.not_sent, c.not_sent) << c.label;
        // A cancelled run may fall short of the total here, since its remaining photos are in
        // not_sent: 1 + 2 + 3 + 6 = 12.
        if (!c.cancelled) {
            EXPECT_EQ(s.uploaded + s.failed + s.skipped, s.total_files) << c.label;
        }
    }
}

}  // namespace
