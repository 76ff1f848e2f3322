#pragma once

#include <chrono>
#include <optional>

#include <QString>

namespace kestrova::app {

// The rate and the time left shown beside the bar, e.g. "18.4 MB/s · about 6 min left", from
// readings of a run's progress taken now and then. Both are smoothed, so one slow file or one
// burst does not swing them; nothing is shown until a few seconds of readings say something.
class RunRate {
  public:
    enum class Unit { bytes, images };
    using Clock = std::chrono::steady_clock;

    explicit RunRate(Unit unit) : unit_(unit) {}

    // One reading at time `at`: `moved` units went over the wire so far (retries included),
    // `done` of `expected` are done.
    void sample(Clock::time_point at, long long moved, long long done, long long expected);

    // Empty until known.
    QString text() const;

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
};

// "about 40 s left", "about 3 min left", "about 2 h 5 min left".
QString time_left_text(double seconds);

}  // namespace kestrova::app
