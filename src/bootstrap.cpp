/*
 * Prepares the process: the allocator, the CA bundle for TLS and the working directory. The bundle
 * is searched for from the most specific place to the most general, and the result is handed on
 * through environment variables.
 */
#include "bootstrap.h"

#include <system_error>

#include <curl/curl.h>

#include "image/image.h"
#include "paths.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace kestrova::bootstrap {

namespace {

// Where Linux distributions and macOS keep their bundles, after the one libcurl was built with.
constexpr const char* SYSTEM_CA_BUNDLES[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<fs::path> find_ca_bundle() {
    if (paths::is_frozen()) {
        if (auto resources = paths::get_resource_dir();
            resources && is_file(*resources / "cacert.pem")) {
            return *resources / "cacert.pem";
        }
        if (const fs::path beside = paths::get_app_dir() / "cacert.pem"; is_file(beside))
            return beside;
    }
    // libcurl reports null when it was built without a default bundle. A reported path dates from
    // build time and may not exist on this machine, so it is tested like the others.
    if (const char* built_in = curl_version_info(CURLVERSION_NOW)->cainfo;
        built_in && is_file(built_in)) {
        return fs::path(built_in);
    }
    for (const char* candidate : SYSTEM_CA_BUNDLES) {
        if (is_file(candidate)) return fs::path(candidate);
    }
    return std::nullopt;
}

void _configure_ssl_certificates() {
    _configure_ssl_certificates(find_ca_bundle());
}

// Existing values win, so a bundle chosen in the user's environment is kept.
void _configure_ssl_certificates(const std::optional<fs::path>& bundle) {
    if (!bundle) return;
    platform::set_variable_if_absent("SSL_CERT_FILE", bundle->string());
    platform::set_variable_if_absent("REQUESTS_CA_BUNDLE", bundle->string());
}

void setup_environment() {
    image::configure_allocator();
    _configure_ssl_certificates();
    // Relative paths then resolve against the application directory in a development run; a
    // packaged build keeps the directory it was started in. This overload throws if the directory
    // cannot be entered.
    if (!paths::is_frozen()) fs::current_path(paths::get_app_dir());
}

}  // namespace kestrova::bootstrap
