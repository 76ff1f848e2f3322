// The rule that adapts a run's number of transfers, fed a simulated link: a clock that moves a
// quarter second per sample and bytes that follow a rate given for each number of transfers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "uploader/transfer/transfer_count.h"

using namespace kestrova::uploader;
using namespace std::chrono_literals;

namespace {

constexpr double PER_CONNECTION = 175e3;  // what one TCP connection gets on a lossy venue link
constexpr double LINK = 2.5e6;            // 20 Mbit/s

// Bytes per second with this many transfers under way, at this many seconds into the run.
using Link = std::function<double(int transfers, double seconds)>;

Link lossy(double link_rate) {
    return [=](int n, double) { return std::min(n * PER_CONNECTION, link_rate); };
}

struct Simulation {
    TransferCount state;
    Link link;
    double limit = 0;
    std::function<bool(double seconds)> stalled = [](double) { return false; };
    // A transfer stepped back from ends this long after, as its photo finishes.
    double photo_seconds = 10;

    std::chrono::steady_clock::time_point at{};
    double seconds = 0;
    double bytes = 0;
    int running = 0;
    double shrink_at = -1;
    std::vector<int> counts{};  // the count after each second
    int most_seen = 0;

    void run_for(double duration) {
        if (running == 0) running = state.count;
        for (const double end = seconds + duration; seconds < end;) {
            const bool paused = stalled(seconds);
            if (!paused) {
                double rate = link(running, seconds);
                if (limit > 0) rate = std::min(rate, limit);
                bytes += rate * 0.25;
            }
            state = adapt_transfer_count(
                state, {at, static_cast<long long>(bytes), running, true, paused, limit});
            if (state.count > running) running = state.count;
            if (state.count < running && shrink_at < 0) shrink_at = seconds + photo_seconds;
            if (shrink_at >= 0 && seconds >= shrink_at) {
                running = std::max(state.count, running - 1);
                shrink_at = state.count < running ? seconds + photo_seconds : -1;
            }
            most_seen = std::max(most_seen, state.count);
            at += 250ms;
            seconds += 0.25;
            if (static_cast<long>(seconds * 4) % 4 == 0) counts.push_back(state.count);
        }
    }
};

Simulation simulate(Link link, TransferRange range = {2, 8}) {
    return Simulation{start_transfer_count(range), std::move(link)};
}

}  // namespace

// Seconds of the run from `from` on that the count held this value, as a share.
double share_at(const Simulation& sim, int count, std::size_t from) {
    const auto begin = sim.counts.begin() + static_cast<std::ptrdiff_t>(from);
    return static_cast<double>(std::count(begin, sim.counts.end(), count)) /
           static_cast<double>(sim.counts.end() - begin);
}

TEST(TransferCount, RisesWhileEachTransferAddsToTheRate) {
    Simulation sim = simulate(lossy(LINK));  // 8 connections still leave the link unfilled
    sim.run_for(90);
    EXPECT_EQ(sim.state.count, 8);
    sim.run_for(120);
    EXPECT_EQ(sim.state.count, 8) << "the most is the bound";
    EXPECT_EQ(sim.most_seen, 8);
}

TEST(TransferCount, PlateausWhereTheLinkIsFullAndTriesAgainLater) {
    Simulation sim = simulate(lossy(5 * PER_CONNECTION));
    sim.run_for(90);
    EXPECT_EQ(sim.state.count, 5);
    EXPECT_EQ(sim.most_seen, 6) << "one more was tried and given back";
    // Later, one more is tried again now and then, and given back again.
    sim.run_for(150);
    EXPECT_EQ(sim.most_seen, 6);
    EXPECT_GE(share_at(sim, 5, 90), 0.6);
    EXPECT_GE(std::count(sim.counts.begin() + 90, sim.counts.end(), 6), 1);
}

TEST(TransferCount, StaysAtTheStartOnALinkThatTwoFill) {
    Simulation sim = simulate([](int, double) { return LINK; });
    sim.run_for(120);
    EXPECT_EQ(sim.most_seen, 3);
    EXPECT_GE(share_at(sim, 2, 0), 0.6);
}

TEST(TransferCount, StepsBackWhenTheRateFalls) {
    // One more transfer makes things worse (a link that drops packets when crowded).
    Simulation worse = simulate([](int n, double) { return n <= 3 ? n * PER_CONNECTION : 400e3; });
    worse.run_for(150);
    EXPECT_EQ(worse.most_seen, 4);
    EXPECT_GE(share_at(worse, 3, 40), 0.6);

    // The link halves under a run that had risen to eight.
    Simulation halved =
        simulate([](int n, double t) { return n * PER_CONNECTION * (t < 90 ? 1.0 : 0.5); });
    halved.run_for(90);
    ASSERT_EQ(halved.state.count, 8);
    halved.run_for(30);
    EXPECT_EQ(halved.state.count, 7);
}

TEST(TransferCount, DoesNotAddWhileTheSpeedLimitHoldsTheRate) {
    Simulation limited = simulate(lossy(LINK));
    limited.limit = 2 * PER_CONNECTION;
    limited.run_for(120);
    EXPECT_EQ(limited.most_seen, 2);

    // A limit the link does not reach leaves the rule free.
    Simulation loose = simulate(lossy(LINK));
    loose.limit = 10 * PER_CONNECTION;
    loose.run_for(90);
    EXPECT_EQ(loose.state.count, 8);
}

TEST(TransferCount, APauseIsNeitherAFallNorARise) {
    Simulation sim = simulate(lossy(LINK));
    sim.stalled = [](double t) { return t >= 14 && t < 74; };
    sim.run_for(74);
    // One addition was measured before the pause, none during it, none stepped back.
    EXPECT_EQ(sim.state.count, 3);
    EXPECT_EQ(sim.most_seen, 3);
    sim.run_for(90);
    EXPECT_EQ(sim.state.count, 8);
}

TEST(TransferCount, ChangesNothingWithoutRoomAboveTheStart) {
    for (const TransferRange range : {TransferRange{2, 2}, TransferRange{3, 1}}) {
        Simulation sim = simulate(lossy(LINK), range);
        sim.run_for(60);
        EXPECT_EQ(sim.most_seen, range.start);
    }
}

TEST(TransferCount, WaitsForAStepBackToTakeEffect) {
    // Photos take long on this link: a transfer given back ends only when its photo does.
    Simulation sim = simulate(lossy(5 * PER_CONNECTION));
    sim.photo_seconds = 40;
    sim.run_for(110);
    EXPECT_EQ(sim.state.count, 5);
    EXPECT_EQ(sim.most_seen, 6) << "no decision while six still ran";
}

TEST(TransferCount, NothingChangesOnceNoPhotoWaits) {
    TransferCount state = start_transfer_count({2, 8});
    auto at = std::chrono::steady_clock::time_point{};
    double bytes = 0;
    for (int i = 0; i < 400; ++i) {
        bytes += 2 * PER_CONNECTION * 0.25;
        state =
            adapt_transfer_count(state, {at, static_cast<long long>(bytes), 2, false, false, 0});
        at += 250ms;
    }
    EXPECT_EQ(state.count, 2);
}
