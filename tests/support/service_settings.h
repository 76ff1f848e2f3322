#pragma once

// What every test that talks to the stand-in shares: the event service's request paths, and the
// settings pointed at a stand-in for one test and put back afterwards.

#include <string>

#include "settings/config.h"

namespace kestrova::testing {

inline const std::string HEALTH_PATH = "/api/health";
inline const std::string VALIDATE_PATH = "/api/photographer/validate-upload";
inline const std::string NAMES_PATH = "/api/photographer/uploaded-filenames";
inline const std::string SCAN_PATH = "/api/photographer/drive/scan";
inline const std::string DRIVE_FILE_PATH = "/api/photographer/drive/file";
inline const std::string UPLOAD_PATH = "/api/photographer/upload-file-fast";

// The settings while it lives; the ones in force before are put back when it goes.
class SettingsScope {
  public:
    SettingsScope() = default;
    explicit SettingsScope(const config::Settings& value) { config::set_settings(value); }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;
    ~SettingsScope() { config::set_settings(previous_); }

    // Default settings but for the base URL, and no network hold: a test of a failure sees it as
    // it comes; the hold's own tests switch it on.
    void point_at(const std::string& base_url) {
        config::Settings value;
        value.api_base_url = base_url;
        value.offline_wait_minutes = 0;
        config::set_settings(value);
    }

  private:
    config::Settings previous_ = config::settings();
};

}  // namespace kestrova::testing
