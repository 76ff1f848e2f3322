#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace kestrova::cli {

// Where a run stands, as its progress lines tell it.
struct RunProgress {
    long long done = 0;           // the count of the last progress line
    long long total = 0;          // its total
    long long done_at_start = 0;  // the count when this total was first seen (skipped files)
    double seconds = 0;           // since this total was first seen
    // The transfers' recent rate from the engine's byte counter; none for a run without
    // transfers (a compression), whose rate is then given in files.
    std::optional<double> bytes_per_second;
    // The bytes on their way so far and all the run means to move, from the same counter; shown
    // while a long transfer runs, so the line moves before any photo is done.
    long long bytes_moved = 0;
    long long bytes_expected = 0;
    std::string last_message;
};

// The rate of a byte counter over about its last ten seconds of readings, so that a watch that
// was idle for an hour, or a link that just slowed down, shows what goes on now.
class RecentRate {
  public:
    using Clock = std::chrono::steady_clock;
    void add(Clock::time_point at, long long moved);
    // Bytes per second; none until the readings span a second.
    std::optional<double> per_second() const;

  private:
    struct Reading {
        Clock::time_point at;
        long long moved;
    };
    std::deque<Reading> readings_;  // oldest first
};

// One terminal line at most `width` columns wide: a bar, files done/total, the rate (MB/s, or
// files/s without a byte counter), time left and the last message, e.g.
// "[#######-----------] 12/40  18.4 MB/s  about 2 min left  OK — a.jpg", with the bytes
// ("212.5/640.0 MB") after the count while some are still to move.
std::string format_status_line(const RunProgress& progress, int width);

// "about 40 s left", "about 3 min left", "about 2 h 5 min left"; nothing until it can be known.
std::optional<std::string> time_left_text(const RunProgress& progress);

}  // namespace kestrova::cli
