#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "files/fingerprint.h"

namespace kestrova::uploader {

// What this computer delivered to one event for one photographer: for each name sent, which
// photo went under it. The service lists only names, so without this a second camera's
// DSC_5001.jpg would pass for the first one's and be skipped as already there.
struct RememberedDelivery {
    std::string name;    // as sent (the service's name)
    std::string source;  // where it came from, as the photographer knows it: CamA/DSC_5001.jpg
    SourceFingerprint fingerprint;
    std::string date;  // the local day it was delivered, YYYY-MM-DD
};

// One event's and photographer's memory, kept in a file of its own that survives restarts; each
// delivery is appended as one line as it happens, so a run cut off keeps what it delivered. A
// file that is missing or cannot be read remembers nothing; a damaged line is passed over.
// Safe to use from several threads.
class DeliveryMemory {
  public:
    explicit DeliveryMemory(std::filesystem::path file);

    // The memory's file in the per-user data directory.
    static std::filesystem::path file_for(const std::filesystem::path& data_dir,
                                          const std::string& event_code, const std::string& email);

    // The last delivery under name (compared as the service compares names).
    std::optional<RememberedDelivery> find(const std::string& name) const;
    // Throws std::runtime_error when the file cannot be written; what it keeps in memory stays.
    void remember(const RememberedDelivery& delivery);

  private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, RememberedDelivery> by_key_;
};

// The failure of a photo whose name the service has from a different photo this computer sent.
std::string different_photo_error(const RememberedDelivery& earlier);

// Today's local date as RememberedDelivery keeps it.
std::string local_date_today();

}  // namespace kestrova::uploader
