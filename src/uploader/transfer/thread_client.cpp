#include "uploader/transfer/thread_client.h"

#include <memory>

#include "platform/thread_slot.h"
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

// Never destroyed: a thread may still end, and delete its client, after static destruction began.
ClientSlot& own_slot() {
    static auto& slots = *new platform::ThreadOwned<ClientSlot>();
    return slots.get();
}

}  // namespace

TransferClient& _client(std::optional<double> timeout_seconds) {
    const double value =
        timeout_seconds.value_or(static_cast<double>(config::settings().upload_timeout_seconds));
    ClientSlot& slot = own_slot();
    if (slot.client && slot.timeout == value) return *slot.client;
    // Closing a libcurl handle cannot fail, so the replaced client simply goes.
    slot.client.reset();
    slot.client = std::make_unique<TransferClient>(value, bootstrap::request_trust());
    slot.timeout = value;
    return *slot.client;
}

}  // namespace kestrova::uploader
