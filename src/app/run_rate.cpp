#include "app/run_rate.h"

#include <algorithm>
#include <cmath>

#include "app/counts_text.h"
#include "text/byte_sizes.h"

namespace kestrova::app {

namespace {

// Readings older than this weigh little in the smoothed rates.
constexpr double SMOOTHING_SECONDS = 8.0;
// The first seconds of a run (connections, the first file's preparation) say nothing yet.
constexpr double QUIET_SECONDS = 2.0;
// The time left waits for this much of the run, in time or in photos, whichever comes first.
constexpr double ESTIMATE_AFTER_SECONDS = 10.0;
constexpr long long ESTIMATE_AFTER_PHOTOS = 3;
// No byte moved for this long (a stalled link, a pause, a hold): the figures would only mislead.
constexpr double STILL_SECONDS = 3.0;

double seconds_between(RunRate::Clock::time_point from, RunRate::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

void RunRate::sample(Clock::time_point at, long long moved, long long done, long long expected,
                     long long photos_done) {
    const long long added = first_ ? std::max(0LL, expected - expected_) : 0;
    expected_ = expected;
    left_ = std::max(0LL, expected - done);
    photos_done_ = photos_done;
    if (!first_) {
        first_ = last_ = Reading{at, moved, done};
        last_moved_at_ = at;
        return;
    }
    if (moved > last_->moved) last_moved_at_ = at;
    const double interval = seconds_between(last_->at, at);
    if (interval <= 0) return;
    const double weight = 1.0 - std::exp(-interval / SMOOTHING_SECONDS);
    const double moved_now = static_cast<double>(moved - last_->moved) / interval;
    const double done_now = static_cast<double>(done - last_->done) / interval;
    // Until the first rate exists the run's average so far stands in for the history.
    const bool history = moved_rate_ > 0 || done_rate_ > 0;
    moved_rate_ = history ? moved_rate_ + weight * (moved_now - moved_rate_) : moved_now;
    done_rate_ = history ? done_rate_ + weight * (done_now - done_rate_) : done_now;
    last_ = Reading{at, moved, done};
    if (done_rate_ > 0 && left_ > 0) {
        double estimate = static_cast<double>(left_) / done_rate_;
        // A slower stretch holds the estimate; only work added to the run may raise it.
        if (left_seconds_) {
            estimate = std::min(estimate, *left_seconds_ + static_cast<double>(added) / done_rate_);
        }
        left_seconds_ = estimate;
    }
}

std::optional<double> RunRate::left_seconds() const {
    if (!first_ || !left_seconds_ || left_ <= 0) return std::nullopt;
    const bool enough = seconds_between(first_->at, last_->at) >= ESTIMATE_AFTER_SECONDS ||
                        photos_done_ >= ESTIMATE_AFTER_PHOTOS;
    if (!enough) return std::nullopt;
    return left_seconds_;
}

QString RunRate::text() const {
    if (!first_ || seconds_between(first_->at, last_->at) < QUIET_SECONDS) return {};
    if (moved_rate_ <= 0 && done_rate_ <= 0) return {};
    if (unit_ == Unit::bytes && seconds_between(last_moved_at_, last_->at) >= STILL_SECONDS) {
        return {};
    }
    QString rate;
    if (unit_ == Unit::bytes) {
        rate = QString::fromStdString(size_text(std::llround(moved_rate_))) + QStringLiteral("/s");
    } else {
        rate = QString::number(moved_rate_, 'f', 1) + QStringLiteral(" images/s");
    }
    const std::optional<double> left = left_seconds();
    if (!left) return rate;
    return rate + QStringLiteral(" · ") + time_left_text(*left);
}

QString time_left_text(double seconds) {
    return QStringLiteral("about %1 left").arg(duration_text(std::max(1.0, std::round(seconds))));
}

}  // namespace kestrova::app
