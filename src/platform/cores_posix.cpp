/*
 * Counts the cores open to this process on systems other than Windows. On Linux the affinity count
 * is lowered to the cgroup quota if one is found; elsewhere the hardware count is used.
 */
#if !defined(_WIN32)

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "platform/cores.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace kestrova::platform {

namespace {

#if defined(__linux__)

// A file that cannot be opened gives an empty text, which the parsers turn into nothing, so the
// lookup simply moves on.
std::string text_of(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process's own cgroup v2 folder, from the "0::/path" line of /proc/self/cgroup.
std::string cgroup_v2_folder() {
    std::istringstream lines(text_of("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        // The path after "0::" keeps its leading slash, so "0::/app" becomes "/sys/fs/cgroup/app".
        if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
    }
    return "/sys/fs/cgroup";
}

std::optional<int> cgroup_cores() {
    // The v2 limit is tried first; the v1 folders are read only when it gives nothing.
    if (auto cores = cores_of_cpu_max(text_of(cgroup_v2_folder() + "/cpu.max"))) return cores;
    for (const char* folder : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        const std::string base(folder);
        if (auto cores = cores_of_cfs_quota(text_of(base + "/cpu.cfs_quota_us"),
                                            text_of(base + "/cpu.cfs_period_us"))) {
            return cores;
        }
    }
    return std::nullopt;
}

int affinity_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return static_cast<int>(std::thread::hardware_concurrency());
    }
    return CPU_COUNT(&set);
}

#endif

}  // namespace

int usable_cores() {
#if defined(__linux__)
    int cores = affinity_cores();
    if (const auto quota = cgroup_cores()) cores = std::min(cores, *quota);
#else
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
#endif
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    return std::max(1, cores);
}

}  // namespace kestrova::platform

#endif
