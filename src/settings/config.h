#pragma once

#include <functional>
#include <map>
#include <string>

namespace kestrova::config {

// The event service's public base URL, used when no setting names another.
inline constexpr const char* DEFAULT_API_BASE_URL = "https://api.kestrova.com";

// upload_workers when nothing sets it; a run adapts its transfers only at this value.
inline constexpr long long DEFAULT_UPLOAD_WORKERS = 2;

// The value of upload_congestion_control that asks for nothing.
inline constexpr const char* SYSTEM_CONGESTION_CONTROL = "system";

struct Settings {
    std::string api_base_url = DEFAULT_API_BASE_URL;
    long long upload_workers = DEFAULT_UPLOAD_WORKERS;
    long long upload_retries = 4;
    long long upload_timeout_seconds = 300;
    // How long one run waits for a network that went away before its photos fail; 0: no wait.
    long long offline_wait_minutes = 30;
    // One limit for all of a run's transfers, in bytes per second; 0: none. Written like
    // "2.5MB/s" or "20Mbit/s".
    double upload_limit = 0;
    // The most transfers a run may grow to while upload_workers is at its default and the link
    // carries more with each one added; 0, or the same as upload_workers: no growing.
    long long upload_workers_max = 8;
    // The congestion control each transfer connection asks for, where the system lets a program
    // choose; SYSTEM_CONGESTION_CONTROL keeps the system's own.
    std::string upload_congestion_control = "bbr";
    // Under which name photos go to the service: "as-is", "folder" (the folder's name in front)
    // or "camera" (the camera body in front), for shoots with several bodies numbering alike.
    std::string name_rule = "as-is";
};

// The process-wide record, loaded once at start-up; readers take its fields at each use.
const Settings& settings();

// Replaces the process-wide record: start-up, and tests that need other values.
void set_settings(const Settings& value);

// Where a start-up warning goes: one line of text.
using SettingsWarning = std::function<void(const std::string& line)>;

// Writes the line to stderr, where start-up messages go.
void warn_on_stderr(const std::string& line);

// Reads the settings from the given environment (names matched without regard to case) and from
// ".env" in the working directory, the environment winning. Throws std::runtime_error naming the
// setting and its value when a value does not convert (api_base_url, trimmed, must start with
// http:// or https://), and naming the file when ".env" is not UTF-8 text. A plain http:// address
// of another computer than this one gives one warning line.
Settings load_settings(const std::map<std::string, std::string>& environment,
                       const SettingsWarning& warn = warn_on_stderr);

// The process's own environment as a map.
std::map<std::string, std::string> process_environment();

}  // namespace kestrova::config
