#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/desktop_notifier.h"
#include "app/dialogs.h"
#include "app/keep_awake.h"
#include "app/network_info.h"
#include "platform/platform.h"
#include "uploader/transfer/transfer_policy.h"

namespace kestrova::app {

// What the window needs from outside that tests replace: where the preferences live, who answers
// dialogs, which platform's text line ending the preferences file uses, how long after start a
// remembered pair is validated, who tells the desktop how a long run ended (none: nobody), what
// keeps the computer awake during a long run (none: nothing), the clock that measures a run and
// what opens a receipt.
struct AppOptions {
    std::filesystem::path prefs_file{};
    std::shared_ptr<Dialogs> dialogs{};
    Platform platform = current_platform();
    std::chrono::milliseconds start_validation_delay{800};
    std::shared_ptr<DesktopNotifier> notifier{};
    std::shared_ptr<KeepAwake> keep_awake{};
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
    // Whether the connection is metered, asked when an upload is confirmed.
    std::function<bool()> connection_metered = connection_is_metered;
    // The platform's word on a Wi-Fi login page, asked from a run's thread (captive_portal_reader);
    // empty where nobody can tell.
    std::function<bool()> behind_captive_portal{};
    // A live run's pace: how long a photo stays unchanged before it counts as written, how often
    // the folder is looked at, and the pauses it takes (its clock is `clock`).
    struct LivePace {
        double settle_seconds = 2.0;
        double look_interval_seconds = 1.0;
        uploader::Sleeper sleeper = uploader::sleep_seconds;
    } live{};
    // Opens a run's receipt for the photographer.
    std::function<void(const std::filesystem::path&)> open_file = open_with_system;
};

}  // namespace kestrova::app
