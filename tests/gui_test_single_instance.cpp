// One window per user: the lock in the data directory, the knock that brings the first window
// forward, and a crashed run's leftovers that must not keep the next start out.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "app/single_instance.h"
#include "support/gui/window_harness.h"
#include "support/temp_dir.h"

namespace kestrova::testing {
namespace {

using Claim = app::SingleInstance::Claim;

TEST(SingleInstance, LaterStartsKnockAndTheFirstComesForward) {
    TempDir data;
    int knocks = 0;
    app::SingleInstance first(data.path());
    ASSERT_EQ(first.claim([&] { ++knocks; }), Claim::first);
    for (int start = 1; start <= 2; ++start) {
        app::SingleInstance later(data.path());
        EXPECT_EQ(later.claim([] { ADD_FAILURE() << "a later start never listens"; }),
                  Claim::handed_over);
        EXPECT_TRUE(wait_until([&] { return knocks == start; }));
    }
}

TEST(SingleInstance, ACrashedRunsLockAndSocketDoNotBlock) {
    TempDir data;
    // A run that dies without cleaning up: its lock file and socket stay behind.
    const pid_t crashed = fork();
    ASSERT_NE(crashed, -1);
    if (crashed == 0) {
        app::SingleInstance instance(data.path());
        _exit(instance.claim([] {}) == Claim::first ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(crashed, &status, 0), crashed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::exists(data.path() / "instance.lock"));

    int knocks = 0;
    app::SingleInstance next(data.path());
    EXPECT_EQ(next.claim([&] { ++knocks; }), Claim::first);
    app::SingleInstance later(data.path());
    EXPECT_EQ(later.claim([] {}), Claim::handed_over);
    EXPECT_TRUE(wait_until([&] { return knocks == 1; }));
}

}  // namespace
}  // namespace kestrova::testing
