// The window built for Windows, shown through Qt's Windows platform plugin (under Wine, on a
// virtual display): it validates the assignment against the event service stand-in, uploads a
// small folder, and saves what it looked like. tests/windows/window_smoke.sh starts the stand-in
// and names, in the environment, its address (api_base_url), the pair, the folder and where the
// screenshots go.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QWindow>

#include "settings/config.h"
#include "support/gui/window_harness.h"
#include "support/temp_dir.h"

namespace kestrova::testing {
namespace {

QString required(const char* name) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) ADD_FAILURE() << name << " is not set";
    return value;
}

// The window as Qt drew it, and the whole screen as the system shows it (frame included), once
// the system has put the window on the screen.
void save_screenshot(QWidget* window, const QString& name) {
    EXPECT_TRUE(wait_until(
        [&] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); }));
    pump_for(300);
    const QDir dir(required("KESTROVA_SCREENSHOT_DIR"));
    EXPECT_TRUE(window->grab().save(dir.filePath(name + ".png"))) << name.toStdString();
    const QPixmap screen = window->screen()->grabWindow(0);
    EXPECT_TRUE(screen.save(dir.filePath(name + "-screen.png"))) << name.toStdString();
}

TEST(WindowOnWindows, ValidatesAndUploadsASmallFolder) {
    const TempDir dir;
    WindowHarness h(dir.path() / "upload_prefs.json");
    h.root->resize(900, 1000);
    h.root->show();
    h.settle_connection_check();
    ASSERT_TRUE(h.validate(required("KESTROVA_EVENT_CODE"), required("KESTROVA_EMAIL"),
                           required("KESTROVA_ASSIGNED")))
        << h.label().toStdString();
    save_screenshot(h.root.get(), "window-validated");

    h.dialogs->folders.push_back(required("KESTROVA_PHOTOS"));
    h.click("choose_folder_btn");
    h.click("upload_btn");
    ASSERT_TRUE(wait_until([&] { return !h.dialogs->reports.empty(); }, 120000))
        << h.log().toStdString();
    save_screenshot(h.root.get(), "window-uploaded");
    const app::RunReport& report = h.dialogs->reports.front();
    EXPECT_FALSE(report.problems) << report.text.toStdString();
    EXPECT_TRUE(wait_until([&] { return h.idle(); }));
}

}  // namespace
}  // namespace kestrova::testing

// One QApplication for the process, on the system's own platform plugin; the settings (the
// service's address among them) from the environment, as the program takes them.
int main(int argc, char** argv) {
    kestrova::config::set_settings(
        kestrova::config::load_settings(kestrova::config::process_environment()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
