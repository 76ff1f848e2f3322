#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a program may choose about its own TCP connections.
namespace kestrova::platform {

// Asks for the named congestion control on this TCP socket, before it connects (Linux's
// TCP_CONGESTION), and returns the one the socket then uses. A refusal (the algorithm is not
// loaded, or not allowed for this user) leaves the system's default in place. Nothing where
// the system offers no choice per connection (Windows, macOS).
std::optional<std::string> choose_congestion_control(std::intptr_t socket,
                                                     const std::string& wanted);

// The congestion control a new connection of this program gets when it asks for wanted (the
// system's default when wanted is empty), found on a socket that never connects. Nothing where
// the system offers no choice per connection.
std::optional<std::string> congestion_control_for(const std::string& wanted);

}  // namespace kestrova::platform
