// The speed limit: how a photographer writes it, and one budget shared by every worker of a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "text/byte_sizes.h"
#include "uploader/transfer/rate_limit.h"

namespace kestrova::uploader {
namespace {

TEST(RateLimit, ReadsTheRatesAPhotographerWrites) {
    struct Case {
        const char* text;
        std::optional<double> bytes_per_second;
    } cases[] = {
        {"0", 0.0},
        {"2.5MB/s", 2.5 * 1048576},  // the product's one unit: 1 MB is 1,048,576 bytes
        {" 500 KB/s ", 500 * 1024},
        {"20Mbit/s", 2.5e6},
        {"800 kbit/s", 1e5},
        {"1gb/s", 1073741824},
        {"2MB", std::nullopt},
        {"fast", std::nullopt},
        {"", std::nullopt},
        {"-1MB/s", std::nullopt},
        {"1.2.3MB/s", std::nullopt},
        {"2,5MB/s", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rate = parse_rate(c.text);
        ASSERT_EQ(rate.has_value(), c.bytes_per_second.has_value()) << c.text;
        if (rate) {
            EXPECT_DOUBLE_EQ(*rate, *c.bytes_per_second) << c.text;
        }
    }
}

// Pauses recorded on a clock that stands still: every worker asks at the same moment, so the
// longest pause is when the budget shared by all of them is spent.
struct StillClock {
    std::mutex mutex;
    double slept = 0;
    double longest = 0;

    SharedRateLimit limit(double rate) {
        return SharedRateLimit(
            rate,
            [this](double seconds) {
                std::lock_guard lock(mutex);
                slept += seconds;
                longest = std::max(longest, seconds);
            },
            [] { return std::chrono::steady_clock::time_point{} + std::chrono::hours(1); });
    }
};

TEST(RateLimit, OneBudgetHoldsForAllWorkersTogether) {
    StillClock clock;
    SharedRateLimit limit = clock.limit(1e6);
    // Four workers move 2 MB each in 62.5 KB steps: 8 MB at 1 MB/s is due 8 s from now, less the
    // quarter second an idle link may save up. A limit per connection would let each finish in 2.
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 32; ++i) limit.take(62500);
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_NEAR(clock.longest, 7.75, 1e-6);
}

TEST(RateLimit, NoLimitAndNoBytesNeverPause) {
    StillClock clock;
    SharedRateLimit none = clock.limit(0);
    none.take(1 << 30);
    SharedRateLimit some = clock.limit(1e6);
    some.take(0);
    EXPECT_EQ(clock.slept, 0);
}

}  // namespace
}  // namespace kestrova::uploader
