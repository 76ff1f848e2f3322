// The command line's status line, drawn from a run's progress lines and its byte counter.
#include <gtest/gtest.h>

#include "status_line.h"

namespace kestrova::cli {
namespace {

TEST(CliStatusLine, RateComesFromTheByteCounterOrElseFromTheFilesDone) {
    // 10 files done in the 10 s since the stage began (2 were skipped before it), 28 to go.
    RunProgress progress;
    progress.done = 12;
    progress.total = 40;
    progress.done_at_start = 2;
    progress.last_message = "OK — a.jpg";
    struct Case {
        std::optional<double> bytes_per_second;
        double seconds;
        std::string expected;
    };
    const Case cases[] = {
        {18.4 * 1048576, 10,
         "[######--------------] 12/40  18.4 MB/s  about 28 s left  OK — a.jpg"},
        // Nothing moved lately: no "0.0 MB/s", and the files still give the time left.
        {0.04e6, 10, "[######--------------] 12/40  about 28 s left  OK — a.jpg"},
        // A compression has no byte counter.
        {std::nullopt, 10,
         "[######--------------] 12/40  1.0 files/s  about 28 s left  OK — a.jpg"},
        // The first moments of a stage tell nothing about its files yet.
        {std::nullopt, 0.5, "[######--------------] 12/40  OK — a.jpg"},
    };
    for (const Case& c : cases) {
        progress.bytes_per_second = c.bytes_per_second;
        progress.seconds = c.seconds;
        EXPECT_EQ(format_status_line(progress, 200), c.expected);
    }
}

TEST(CliStatusLine, ByteRateIsTakenOverTheLastTenSeconds) {
    using std::chrono::seconds;
    const RecentRate::Clock::time_point start;
    RecentRate rate;
    rate.add(start, 0);
    EXPECT_EQ(rate.per_second(), std::nullopt);  // one reading
    rate.add(start + std::chrono::milliseconds(500), 1'000'000);
    EXPECT_EQ(rate.per_second(), std::nullopt);  // half a second says nothing yet
    rate.add(start + seconds(2), 4'000'000);
    EXPECT_DOUBLE_EQ(*rate.per_second(), 2e6);
    // An hour idle, then a burst: measured from the last reading before the window (the idle
    // hour) until ten seconds of readings have come in, then from the window alone.
    rate.add(start + seconds(3602), 4'000'000);
    rate.add(start + seconds(3605), 34'000'000);
    EXPECT_NEAR(*rate.per_second(), 30e6 / 3603, 1);
    rate.add(start + seconds(3613), 114'000'000);
    EXPECT_DOUBLE_EQ(*rate.per_second(), 110e6 / 11);
    rate.add(start + seconds(3615), 134'000'000);
    EXPECT_DOUBLE_EQ(*rate.per_second(), 100e6 / 10);
}

TEST(CliStatusLine, FitsTheTerminalCountingCharactersNotBytes) {
    RunProgress progress;
    progress.done = 1;
    progress.total = 2;
    progress.last_message = "OK — ü.jpg";
    // "[##########----------] 1/2  OK — ü.jpg" is 38 characters; one column stays free.
    EXPECT_EQ(format_status_line(progress, 39), "[##########----------] 1/2  OK — ü.jpg");
    EXPECT_EQ(format_status_line(progress, 38), "[##########----------] 1/2  OK — ü.jp");
}

}  // namespace
}  // namespace kestrova::cli
