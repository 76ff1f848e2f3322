#include "uploader/transfer/transfer_count.h"

#include <algorithm>

namespace kestrova::uploader {

namespace {

using Seconds = std::chrono::duration<double>;

// A new transfer's first seconds are its handshake and slow start, not its rate.
constexpr Seconds SETTLE{3.0};
// Long enough for a lossy link's sawtooth and its occasional stalls to average out over a few
// connections.
constexpr Seconds MEASURE{8.0};
// After an addition that did not pay, the link is left alone this long before another try.
constexpr Seconds TRY_AGAIN_AFTER{30.0};
// An addition stays when the rate rose by this share of what one more equal transfer would add.
// Low, because the two mistakes differ in cost: one transfer too many on a full link only shares
// it, while one given back on a lossy link leaves most of the link unused.
constexpr double RISE_SHARE = 0.25;
// A window this far below the last one is a fall.
constexpr double FALL_SHARE = 0.6;
// Close enough to the speed limit that more transfers could only share it.
constexpr double LIMIT_SHARE = 0.8;

bool may_add(const TransferCount& state, const LinkSample& sample, double rate) {
    return state.count < state.range.most && sample.photos_waiting &&
           (sample.limit_bytes_per_second <= 0 ||
            rate < LIMIT_SHARE * sample.limit_bytes_per_second);
}

// One more transfer, measured against the rate without it.
void add_one(TransferCount& state, double rate) {
    state.rate_before = rate;
    ++state.count;
}

// One fewer, and no try for a while.
void step_back(TransferCount& state, const LinkSample& sample) {
    state.count = std::max(state.range.start, state.count - 1);
    state.rate_before = 0;
    state.try_more_after =
        sample.at + std::chrono::duration_cast<std::chrono::nanoseconds>(TRY_AGAIN_AFTER);
}

void decide(TransferCount& state, const LinkSample& sample, double rate) {
    if (state.rate_before > 0) {
        // Trying one more: it stays when it paid.
        const double expected_gain = state.rate_before / (state.count - 1);
        if (rate >= state.rate_before + RISE_SHARE * expected_gain) {
            state.rate_before = 0;
            state.second_look = false;
            state.last_rate = rate;
            if (may_add(state, sample, rate)) add_one(state, rate);
        } else if (rate >= state.rate_before && !state.second_look) {
            // Not less, not clearly more: one more window decides.
            state.second_look = true;
        } else {
            state.second_look = false;
            state.last_rate = state.rate_before;
            step_back(state, sample);
        }
        return;
    }
    if (state.last_rate > 0 && rate < FALL_SHARE * state.last_rate &&
        state.count > state.range.start) {
        state.last_rate = rate;
        step_back(state, sample);
        return;
    }
    state.last_rate = std::max(state.last_rate, rate);
    const bool waited = !state.try_more_after || sample.at >= *state.try_more_after;
    if (waited && may_add(state, sample, rate)) add_one(state, rate);
}

}  // namespace

TransferCount start_transfer_count(TransferRange range) {
    range.start = std::max(1, range.start);
    range.most = std::max(range.start, range.most);
    TransferCount state;
    state.range = range;
    state.count = range.start;
    return state;
}

TransferCount adapt_transfer_count(const TransferCount& state, const LinkSample& sample) {
    TransferCount next = state;
    if (next.range.most <= next.range.start) return next;
    // Paused, held, shrinking, or too few photos left to keep every transfer busy: the rate
    // says nothing about this count.
    if (sample.stalled || !sample.photos_waiting || sample.running > next.count) {
        next.window.reset();
        return next;
    }
    if (!next.window) {
        next.window = TransferCount::Window{sample.at, sample.moved_bytes, false};
        return next;
    }
    const Seconds elapsed = sample.at - next.window->from;
    if (!next.window->warmed_up) {
        if (elapsed >= SETTLE) {
            next.window = TransferCount::Window{sample.at, sample.moved_bytes, true};
        }
        return next;
    }
    if (elapsed < MEASURE) return next;
    const double rate =
        static_cast<double>(sample.moved_bytes - next.window->bytes) / elapsed.count();
    const int before = next.count;
    decide(next, sample, rate);
    // The same transfers go on measuring; a changed number starts over once it is under way.
    if (next.count == before) {
        next.window = TransferCount::Window{sample.at, sample.moved_bytes, true};
    } else {
        next.window.reset();
    }
    return next;
}

}  // namespace kestrova::uploader
