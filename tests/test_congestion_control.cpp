// Asking for a congestion control per connection: where the system offers the choice (Linux),
// what is asked for is what a new connection gets, and a refusal keeps the system's default.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/network.h"

using kestrova::platform::congestion_control_for;

namespace {

std::string proc_line(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

bool listed(const std::string& names, const std::string& name) {
    std::istringstream words(names);
    for (std::string word; words >> word;) {
        if (word == name) return true;
    }
    return false;
}

}  // namespace

TEST(CongestionControl, WhatIsAskedForWhereTheSystemAllowsItElseItsDefault) {
#if defined(__linux__)
    const std::string system_default = proc_line("/proc/sys/net/ipv4/tcp_congestion_control");
    ASSERT_FALSE(system_default.empty());
    EXPECT_EQ(congestion_control_for(""), system_default);
    EXPECT_EQ(congestion_control_for("no-such-algorithm"), system_default);
    const bool bbr_allowed =
        listed(proc_line("/proc/sys/net/ipv4/tcp_available_congestion_control"), "bbr") &&
        (listed(proc_line("/proc/sys/net/ipv4/tcp_allowed_congestion_control"), "bbr") ||
         geteuid() == 0);  // a privileged user may pick any that is loaded
    EXPECT_EQ(congestion_control_for("bbr"), bbr_allowed ? "bbr" : system_default);
#else
    EXPECT_EQ(congestion_control_for("bbr"), std::nullopt);
#endif
}
