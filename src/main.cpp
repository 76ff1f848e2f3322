// Entry point: start-up in its fixed order, then the window until it is closed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "app/desktop_notifier.h"
#include "app/keep_awake.h"
#include "app/photographer_desktop_app.h"
#include "app/platform/termination.h"
#include "app/single_instance.h"
#include "app/theme.h"
#include "app/window_icon.h"
#include "settings/bootstrap.h"
#include "settings/config.h"
#include "settings/paths.h"
#include "uploader/run/download_folder.h"

namespace {

bool display_available() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    // Offscreen and minimal platforms have nobody to close a dialog.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !platform.isEmpty();
#endif
}

// A start-up failure goes to stderr and, where a display exists, into a dialog.
int report_startup_failure(int argc, char** argv, const std::string& message) {
    std::cerr << "Kestrova could not start: " << message << std::endl;
    if (display_available()) {
        QApplication app(argc, argv);
        QMessageBox::critical(
            nullptr, QStringLiteral("Kestrova"),
            QStringLiteral("Kestrova could not start.\n\n%1").arg(QString::fromStdString(message)));
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrova;
    std::filesystem::path PREFS_FILE;
    try {
        bootstrap::setup_environment();
        config::set_settings(config::load_settings(config::process_environment()));
    } catch (const std::exception& error) {
        return report_startup_failure(argc, argv, error.what());
    }
    try {
        PREFS_FILE = paths::get_prefs_file();
    } catch (const std::exception& error) {
        return report_startup_failure(
            argc, argv, std::string("the per-user data folder cannot be created: ") + error.what());
    }

    // A Drive import that was killed leaves its download folder behind; tidy those up.
    uploader::remove_stale_download_folders();

    int status = 0;
    bool threads_left = false;
    {
        QApplication application(argc, argv);
        // Ties the windows to the desktop entry, for their icon and grouping.
        QGuiApplication::setDesktopFileName(QStringLiteral("kestrova"));
        QWidget root;
        app::SingleInstance instance(PREFS_FILE.parent_path());
        switch (instance.claim([&root] { app::bring_to_front(&root); })) {
            case app::SingleInstance::Claim::first:
                break;
            case app::SingleInstance::Claim::handed_over:
                return 0;
            case app::SingleInstance::Claim::already_running:
                std::cerr << "Kestrova is already running but does not answer; close it first."
                          << std::endl;
                return 1;
        }
        app::apply_window_icon(&root);
        const app::AppliedTheme theme = app::apply_theme(&root);
        app::close_on_termination_request(&root);
        {
            app::AppOptions options;
            options.prefs_file = PREFS_FILE;
            options.notifier =
                app::make_desktop_notifier(&root, [&root] { app::bring_to_front(&root); });
            options.keep_awake = app::make_keep_awake();
            options.behind_captive_portal = app::captive_portal_reader();
            app::PhotographerDesktopApp window(&root, theme.log_font, std::move(options));
            root.show();
            status = QApplication::exec();
            threads_left = window.threads_alive();
        }
    }
    // A task or request still running is abandoned rather than waited for; leaving without the
    // usual teardown keeps it from touching what the teardown destroys.
    if (threads_left) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
