#pragma once

#include <optional>
#include <string_view>

namespace kestrova::platform {

// The cores this process may run on: those of its CPU affinity and, on Linux, no more than its
// cgroup's CPU quota allows (rounded up); at least 1. A process pinned to 2 of 15 cores, or given
// a quota of 2 CPUs, gets 2: work sized by the processor's cores would otherwise start 15 threads
// that share 2.
int usable_cores();

// A cgroup v2 "cpu.max" text ("200000 100000", or "max 100000" for no quota) as whole cores,
// rounded up; nothing when it sets no quota or cannot be read.
std::optional<int> cores_of_cpu_max(std::string_view cpu_max);

// A cgroup v1 quota and period (cpu.cfs_quota_us, cpu.cfs_period_us) as whole cores, rounded up;
// nothing for no quota (-1) or values that cannot be read.
std::optional<int> cores_of_cfs_quota(std::string_view quota_us, std::string_view period_us);

}  // namespace kestrova::platform
