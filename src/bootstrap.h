#pragma once

#include <filesystem>
#include <optional>

namespace kestrova::bootstrap {

// Sets the allocator up for image work, points TLS verification at the CA bundle and, in a
// development run, moves the working directory to the application directory.
void setup_environment();

// The CA certificate bundle: cacert.pem in a packaged build's resource directory or beside its
// executable, else the system's bundle; none when no candidate file exists.
std::optional<std::filesystem::path> find_ca_bundle();

// Sets SSL_CERT_FILE and REQUESTS_CA_BUNDLE to the bundle, each only where not set yet; changes
// nothing without a bundle. The one-argument form is what tests call.
void _configure_ssl_certificates();
void _configure_ssl_certificates(const std::optional<std::filesystem::path>& bundle);

}  // namespace kestrova::bootstrap
