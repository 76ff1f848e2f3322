#include "uploader/transfer/thread_client.h"

#include <memory>
#include <string>

#include "platform/network.h"
#include "platform/thread_slot.h"
#include "settings/config.h"
#include "settings/trust.h"
#include "uploader/transfer/http_client.h"

namespace kestrova::uploader {

namespace {

// Each thread's transfer client; only its own thread touches it.
struct ClientSlot {
    std::unique_ptr<TransferClient> client;
};

// Never destroyed: a thread may still end, and delete its client, after static destruction began.
ClientSlot& own_slot() {
    static auto& slots = *new platform::ThreadOwned<ClientSlot>();
    return slots.get();
}

}  // namespace

TransferClient& _client(std::optional<double> timeout_seconds) {
    return _client(timeout_seconds, config::settings());
}

TransferClient& _client(std::optional<double> timeout_seconds, const config::Settings& settings) {
    const double value =
        timeout_seconds.value_or(static_cast<double>(settings.upload_timeout_seconds));
    ClientSlot& slot = own_slot();
    // A photo that asks for another time-out keeps the thread's connection: a new one would
    // cost a handshake and TCP's slow start again, which on a long venue link is seconds of an
    // idle link for every large photo.
    if (!slot.client) {
        slot.client = std::make_unique<TransferClient>(value, bootstrap::request_trust(),
                                                       congestion_control_wanted(settings));
    }
    slot.client->set_timeout_seconds(value);
    return *slot.client;
}

std::string congestion_control_wanted(const config::Settings& settings) {
    return settings.upload_congestion_control == config::SYSTEM_CONGESTION_CONTROL
               ? std::string{}
               : settings.upload_congestion_control;
}

std::optional<std::string> congestion_control_note(const config::Settings& settings) {
    const std::string wanted = congestion_control_wanted(settings);
    const auto used = platform::congestion_control_for(wanted);
    if (!used) return std::nullopt;
    if (!wanted.empty() && *used == wanted)
        return "Connections use " + *used + " congestion control";
    return "Connections use the system's " + *used + " congestion control";
}

}  // namespace kestrova::uploader
