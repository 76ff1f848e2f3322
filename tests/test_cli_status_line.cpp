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
    struct Case {
        std::optional<long long> bytes_moved;
        double seconds;
        std::string expected;
    };
    const Case cases[] = {
        // The counter's bytes, whatever the files' sizes: a large file half sent counts.
        {184'000'000, 10, "[######--------------] 12/40  18.4 MB/s  about 28 s left  OK — a.jpg"},
        // No transfer moved a byte yet: no rate to show, but the files give the time left.
        {0, 10, "[######--------------] 12/40  about 28 s left  OK — a.jpg"},
        // A compression has no byte counter.
        {std::nullopt, 10,
         "[######--------------] 12/40  1.0 files/s  about 28 s left  OK — a.jpg"},
        // Nothing from the first moments of a stage.
        {184'000'000, 0.5, "[######--------------] 12/40  OK — a.jpg"},
    };
    for (const Case& c : cases) {
        progress.bytes_moved = c.bytes_moved;
        progress.seconds = c.seconds;
        progress.last_message = "OK — a.jpg";
        EXPECT_EQ(format_status_line(progress, 200), c.expected);
    }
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
