#include "settings/trust.h"

#include "platform/system.h"
#include "settings/bootstrap.h"
#include "text/utf8_path.h"

namespace kestrova::bootstrap {

Trust choose_trust(Platform platform, const std::optional<std::string>& ssl_cert_file,
                   const std::optional<std::filesystem::path>& bundle) {
    if (ssl_cert_file && !ssl_cert_file->empty()) return {path_from_utf8(*ssl_cert_file), false};
    if (platform == Platform::windows) return {std::nullopt, true};
    return {bundle, false};
}

Trust request_trust() {
    return choose_trust(current_platform(), platform::variable("SSL_CERT_FILE"), find_ca_bundle());
}

}  // namespace kestrova::bootstrap
