#if defined(_WIN32)

#include "platform/network.h"

namespace kestrova::platform {

// Windows chooses congestion control for the whole system, not per program.
std::optional<std::string> choose_congestion_control(std::intptr_t, const std::string&) {
    return std::nullopt;
}

std::optional<std::string> congestion_control_for(const std::string&) {
    return std::nullopt;
}

}  // namespace kestrova::platform

#endif
