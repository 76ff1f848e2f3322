#pragma once

namespace kestrova {

// Rules that differ by platform (data directory, sort order, fonts, icon) take one of these,
// defaulting to the build's own, so every platform's rule can be tested on any machine.
enum class Platform { windows, macos, other };

constexpr Platform current_platform() {
#if defined(_WIN32)
    return Platform::windows;
#elif defined(__APPLE__)
    return Platform::macos;
#else
    return Platform::other;
#endif
}

}  // namespace kestrova
