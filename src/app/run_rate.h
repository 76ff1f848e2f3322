#pragma once

#include <chrono>
#include <optional>

#include <QString>

namespace kestrova::app {

// The rate and the time left shown beside the bar, e.g. "18.4 MB/s · about 6m 10s left", from
// readings of a run's progress taken now and then. Both are smoothed, so one slow file or one
// burst does not swing them. The rate shows after a few seconds of readings; the time left only
// once 10 s or 3 photos have passed, as the first photos (connections, the first preparations)
// say little about the rest, and it never grows by more than the time of the work added since
// the reading before. Both give way to nothing while no byte moves for a few seconds.
class RunRate {
  public:
    enum class Unit { bytes, images };
    using Clock = std::chrono::steady_clock;

    explicit RunRate(Unit unit) : unit_(unit) {}

    // One reading at time `at`: `moved` units went over the wire so far (retries included),
    // `done` of `expected` are done, and `photos_done` photos are finished.
    void sample(Clock::time_point at, long long moved, long long done, long long expected,
                long long photos_done);

    // Empty until known.
    QString text() const;
    // The time left as text() would show it, in seconds.
    std::optional<double> left_seconds() const;

  private:
    struct Reading {
        Clock::time_point at;
        long long moved, done;
    };
    Unit unit_;
    std::optional<Reading> first_, last_;
    double moved_rate_ = 0;  // per second, smoothed
    double done_rate_ = 0;
    long long left_ = 0;
    long long expected_ = 0;
    long long photos_done_ = 0;
    std::optional<double> left_seconds_;  // the estimate last shown
    Clock::time_point last_moved_at_{};   // when the last reading found bytes moving
};

// "about 40s left", "about 3m 5s left": the window's one way of writing a duration.
QString time_left_text(double seconds);

}  // namespace kestrova::app
