#include "settings/bootstrap.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <curl/curl.h>

#include "image/image.h"
#include "platform/system.h"
#include "settings/paths.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;

namespace kestrova::bootstrap {

namespace {

// Where Linux distributions keep their bundles, after the one libcurl was built with.
constexpr const char* SYSTEM_CA_BUNDLES[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

bool is_file(const fs::path& path) {
    // The error_code overload makes a missing or unreadable candidate count as false instead of
    // throwing, so the search moves on to the next.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A path that names one file whatever the current drive and folder. Judged by its text, so every
// platform's rule can be tested anywhere.
bool fully_qualified(const fs::path& path, Platform platform) {
    std::string text = utf8_of(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (platform != Platform::windows) return text.starts_with('/');
    // "C:/x" passes; "C:x" depends on that drive's current folder and "/x" on the current drive,
    // so both fail. The cast matters because isalpha is undefined for negative char values, which
    // UTF-8 bytes can give.
    const bool drive = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) &&
                       text[1] == ':' && text[2] == '/';
    return drive || text.starts_with("//");  // a drive's root, or a share
}

}  // namespace

std::vector<fs::path> ca_bundle_candidates(Platform platform,
                                           const std::vector<fs::path>& packaged_dirs,
                                           const std::string& curl_built_in) {
    std::vector<fs::path> candidates;
    for (const fs::path& dir : packaged_dirs) candidates.push_back(dir / "cacert.pem");
    if (platform == Platform::other) {
        if (!curl_built_in.empty()) candidates.push_back(path_from_utf8(curl_built_in));
        for (const char* bundle : SYSTEM_CA_BUNDLES) candidates.push_back(bundle);
    }
    // Filtering last covers packaged directories and libcurl's path alike, and the survivors keep
    // their order of preference.
    std::erase_if(candidates,
                  [&](const fs::path& path) { return !fully_qualified(path, platform); });
    return candidates;
}

std::optional<fs::path> find_ca_bundle() {
    std::vector<fs::path> packaged_dirs;
    if (paths::is_frozen()) {
        if (auto resources = paths::get_resource_dir()) packaged_dirs.push_back(*resources);
        packaged_dirs.push_back(paths::get_app_dir());
    }
    // cainfo is null when libcurl has no default bundle, and a std::string must not be built from
    // null.
    const char* built_in = curl_version_info(CURLVERSION_NOW)->cainfo;
    for (const fs::path& candidate :
         ca_bundle_candidates(current_platform(), packaged_dirs, built_in ? built_in : "")) {
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

void _configure_ssl_certificates() {
    _configure_ssl_certificates(find_ca_bundle());
}

void _configure_ssl_certificates(const std::optional<fs::path>& bundle, Platform platform) {
    if (!bundle) return;
    // On Windows SSL_CERT_FILE, when present, must be the user's own choice: the requests trust
    // the system's store unless it is set (settings/trust.h).
    if (platform != Platform::windows) {
        platform::set_variable_if_absent("SSL_CERT_FILE", utf8_of(*bundle));
    }
    platform::set_variable_if_absent("REQUESTS_CA_BUNDLE", utf8_of(*bundle));
}

void setup_environment() {
    image::configure_allocator();
    _configure_ssl_certificates();
    // load_settings opens ".env" relative to the working directory, so in a development run this
    // must come first for the application directory's file to be found.
    if (!paths::is_frozen()) fs::current_path(paths::get_app_dir());
}

}  // namespace kestrova::bootstrap
