#include "uploader/transfer/thread_client.h"

#include <memory>

#include "settings/config.h"
#include "settings/trust.h"
#include "uploader/transfer/http_client.h"

namespace kestrova::uploader {

namespace {

// Each thread's transfer client and the time-out it was made for; only its own thread touches it.
struct ClientSlot {
    std::unique_ptr<TransferClient> client;
    double timeout = 0;
};
thread_local ClientSlot _thread_local;

}  // namespace

TransferClient& _client(std::optional<double> timeout_seconds) {
    const double value =
        timeout_seconds.value_or(static_cast<double>(config::settings().upload_timeout_seconds));
    if (_thread_local.client && _thread_local.timeout == value) return *_thread_local.client;
    // Closing a libcurl handle cannot fail, so the replaced client simply goes.
    _thread_local.client.reset();
    _thread_local.client = std::make_unique<TransferClient>(value, bootstrap::request_trust());
    _thread_local.timeout = value;
    return *_thread_local.client;
}

}  // namespace kestrova::uploader
