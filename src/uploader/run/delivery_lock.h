#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/file_lock.h"
#include "run/progress.h"
#include "uploader/transfer/transfer_policy.h"

namespace kestrova::uploader {

// Another process delivers the same event for the same photographer; the message says who and
// since when: "A delivery for this event is already running (kestrova-cli watch, started 14:02)".
struct DeliveryBusy : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One delivery of an event by one photographer at a time on this computer. Two runs side by side
// would each ask for the names the service has before either had sent anything, and both would
// then send every photo: the service keeps both copies. The window, upload, drive-import and
// watch all take this lock, a file per event and photographer in the per-user data directory's
// "deliveries" folder. The system lets it go when its holder ends, however it ends, so a holder
// that died leaves nothing to clear away.
class DeliveryLock {
  public:
    // The lock, held until the object goes. holder names the program ("kestrova-cli watch").
    // Throws DeliveryBusy while another process holds it.
    static DeliveryLock take(const std::filesystem::path& data_dir, const std::string& event_code,
                             const std::string& email, const std::string& holder,
                             std::time_t now = std::time(nullptr));

    // The same, waiting for the other delivery to end (asking again every second) unless the
    // cancel check says stop, when it throws DeliveryBusy.
    static DeliveryLock wait_and_take(const std::filesystem::path& data_dir,
                                      const std::string& event_code, const std::string& email,
                                      const std::string& holder, const CancelCheck& cancel_check,
                                      const Sleeper& sleeper = sleep_seconds);

  private:
    explicit DeliveryLock(std::unique_ptr<platform::FileLock> lock) : lock_(std::move(lock)) {}
    std::unique_ptr<platform::FileLock> lock_;
};

// The lock file of one event and photographer (the email without regard to case).
std::filesystem::path delivery_lock_path(const std::filesystem::path& data_dir,
                                         const std::string& event_code, const std::string& email);

}  // namespace kestrova::uploader
