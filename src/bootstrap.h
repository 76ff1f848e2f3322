#pragma once

namespace kestrova::bootstrap {

// Points TLS verification at the CA bundle and, in a development run, moves the working directory
// to the application directory.
void setup_environment();

}  // namespace kestrova::bootstrap
