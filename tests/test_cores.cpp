// The cores a run may use: the process's affinity and its cgroup's quota, not the machine's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/cores.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace kestrova::platform {
namespace {

TEST(UsableCores, AQuotaIsWholeCoresRoundedUp) {
    const struct {
        std::string cpu_max;
        std::optional<int> cores;
    } v2[] = {
        {"200000 100000\n", 2},         {"150000 100000", 2}, {"50000 100000", 1},
        {"max 100000\n", std::nullopt}, {"", std::nullopt},   {"garbage", std::nullopt},
        {"0 100000", std::nullopt},
    };
    for (const auto& c : v2) EXPECT_EQ(cores_of_cpu_max(c.cpu_max), c.cores) << c.cpu_max;
    EXPECT_EQ(cores_of_cfs_quota("400000\n", "100000\n"), 4);
    EXPECT_EQ(cores_of_cfs_quota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(cores_of_cfs_quota("", ""), std::nullopt);
}

#if defined(__linux__)
// Pinned to one core, the process may use one, however many the machine has.
TEST(UsableCores, FollowTheAffinity) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const int allowed = CPU_COUNT(&before);
    EXPECT_GE(usable_cores(), 1);
    EXPECT_LE(usable_cores(), allowed);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = usable_cores();
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(pinned, 1);
}
#endif

}  // namespace
}  // namespace kestrova::platform
