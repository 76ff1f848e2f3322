#pragma once

#include <filesystem>
#include <string>

#include "uploader/run/delivery.h"
#include "uploader/run/delivery_lock.h"

namespace kestrova::app {

class Dialogs;

// Who the window is, in the words another start is told.
inline constexpr const char* WINDOW_HOLDER = "the Kestrova window";

// Before a run: when another delivery of this event runs on this computer (a command-line watch,
// another window), asks whether to wait for it; false when the photographer does not want to.
bool agree_to_wait_for_other_delivery(Dialogs& dialogs, const std::filesystem::path& data_dir,
                                      const std::string& event_code, const std::string& email);

// In the run's worker: the event's lock, waited for while another delivery holds it (a progress
// line says so). A run cancelled while it waits throws DeliveryBusy.
uploader::DeliveryLock window_delivery_lock(const uploader::Delivery& delivery,
                                            const std::filesystem::path& data_dir);

}  // namespace kestrova::app
