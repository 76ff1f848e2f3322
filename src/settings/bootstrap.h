#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kestrova::bootstrap {

// Sets the allocator up for image work, points TLS verification at the CA bundle and, in a
// development run, moves the working directory to the application directory.
void setup_environment();

// The CA certificate bundle: the first existing file of ca_bundle_candidates for this build;
// none when no candidate file exists.
std::optional<std::filesystem::path> find_ca_bundle();

// Where the bundle may come from, in order: cacert.pem in each packaged directory (the resource
// directory, then beside the executable); on Linux only, then libcurl's own bundle and the
// distributions' usual files. Windows trusts its system store besides (the HTTP client asks for
// it), and macOS's /etc/ssl/cert.pem lacks the roots kept only in the Keychain. A candidate that
// is not a fully qualified path is never taken: on Windows "/etc/ssl/cert.pem" means the current
// drive's root, where any local user may create that folder and plant a bundle.
std::vector<std::filesystem::path> ca_bundle_candidates(
    Platform platform, const std::vector<std::filesystem::path>& packaged_dirs,
    const std::string& curl_built_in);

// Sets SSL_CERT_FILE and REQUESTS_CA_BUNDLE to the bundle, each only where not set yet; changes
// nothing without a bundle. On Windows SSL_CERT_FILE is left as the user set it, or unset. The
// form with arguments is what tests call.
void _configure_ssl_certificates();
void _configure_ssl_certificates(const std::optional<std::filesystem::path>& bundle,
                                 Platform platform = current_platform());

}  // namespace kestrova::bootstrap
