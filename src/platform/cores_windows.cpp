/*
 * Counts the set bits in the process's affinity mask, so a mask of binary 1011 gives 3 cores.
 */
#if defined(_WIN32)

#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

#include "platform/cores.h"

namespace kestrova::platform {

int usable_cores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return std::max<int>(1,
                             static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count()));
    }
    // Reached when the call fails or the mask is zero; the hardware count may itself be 0.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace kestrova::platform

#endif
