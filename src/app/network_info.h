#pragma once

namespace kestrova::app {

// Whether the platform says the connection is metered (a phone hotspot, a capped mobile plan).
// False where the platform cannot tell.
bool connection_is_metered();

}  // namespace kestrova::app
