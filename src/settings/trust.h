#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace kestrova::bootstrap {

// What a TLS connection verifies the server's certificate against. Every request of the program,
// one-off calls and transfers alike, uses the same choice, so a root that lets validation
// through also lets the photos through.
struct Trust {
    std::optional<std::filesystem::path> ca_file;  // this file's certificates, and only these
    bool system_store = false;                     // the operating system's own store (Windows)

    bool operator==(const Trust&) const = default;
};

// SSL_CERT_FILE when it names a file (a company's or venue's inspecting proxy, a test CA);
// otherwise on Windows the system's store, where the machine's own roots live and a packaged
// bundle would shut them out; elsewhere the CA bundle, or the HTTP client's default without one.
Trust choose_trust(Platform platform, const std::optional<std::string>& ssl_cert_file,
                   const std::optional<std::filesystem::path>& bundle);

// choose_trust for this process: its SSL_CERT_FILE and its CA bundle, read at each call.
Trust request_trust();

}  // namespace kestrova::bootstrap
