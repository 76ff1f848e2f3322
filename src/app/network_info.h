#pragma once

#include <functional>

namespace kestrova::app {

// Whether the platform says the connection is metered (a phone hotspot, a capped mobile plan).
// False where the platform cannot tell.
bool connection_is_metered();

// Reads the platform's word that the network stands behind a login page (a captive portal), from
// any thread; kept up to date by the platform's signal. Made on the window's thread. Empty where
// the platform cannot tell.
std::function<bool()> captive_portal_reader();

}  // namespace kestrova::app
