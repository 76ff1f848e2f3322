// The run strip in each state of a run, in both schemes, on a 1366 x 768 and a 1024 x 600
// screen: it is in view, below the page, and says the state in words. With
// KESTROVA_SCREENSHOT_DIR set each scene is saved there as a PNG for a look (under xvfb-run with
// KESTROVA_SCREENSHOT_PLATFORM=xcb, as a real display draws it).
#include <gtest/gtest.h>

// libvips (through glib) comes before Qt, whose "signals" keyword clashes with a glib member.
#include "support/images.h"

#include <QCheckBox>
#include <QScrollArea>

#include "app/run_strip.h"
#include "support/event_service.h"
#include "support/gui/window_harness.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"

namespace kestrova::testing {
namespace {

const QString ASSIGNED = "Assigned to \"Spring Gala\" as Ana Lima";

void save_screenshot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) widget->grab().save(dir + "/" + name + ".png");
}

class RunStrip : public ::testing::Test {
  protected:
    RunStrip() {
        // A photographer per scene, so that each scene's run has its photos to send.
        service.seed_event("12345678", "Spring Gala", "2mb",
                           {{"ana1@example.com", "Ana Lima"},
                            {"ana2@example.com", "Ana Lima"},
                            {"ana3@example.com", "Ana Lima"},
                            {"ana4@example.com", "Ana Lima"}});
        settings.point_at(service.base_url());
        for (int i = 1; i <= 12; ++i) {
            write_bytes(photos.path() / ("IMG_" + std::to_string(1000 + i) + ".jpg"),
                        jpeg_bytes(photo_image(64, 48, i)));
        }
        write_bytes(photos.path() / "IMG_0999.jpg", "not a photo");
    }

    void open(app::ColourScheme scheme, const QSize& size, const std::filesystem::path& prefs,
              const QString& email) {
        h = std::make_unique<WindowHarness>(prefs);
        app::apply_theme(h->root.get(), current_platform(), scheme);
        h->settle_connection_check();
        h->root->resize(size);
        h->root->show();
        ASSERT_TRUE(h->validate("12345678", email, ASSIGNED));
        h->dialogs->folders.push_back(QString::fromStdString(photos.path().string()));
        h->click("choose_folder_btn");
        ASSERT_TRUE(h->counted());
    }

    // The strip in view, outside the page, saying what it should.
    void scene(const QString& name, const QString& state) {
        QApplication::processEvents();
        app::RunStrip& strip = h->tasks().strip();
        EXPECT_TRUE(strip.widget()->isVisible()) << name.toStdString();
        auto* page = h->root->findChild<QScrollArea*>("page_scroll");
        EXPECT_FALSE(page->widget()->isAncestorOf(strip.widget()));
        const QRect at(strip.widget()->mapTo(h->root.get(), QPoint(0, 0)), strip.widget()->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), h->root->size()).contains(at)) << name.toStdString();
        if (!state.isNull()) EXPECT_EQ(strip.state_label()->text(), state) << name.toStdString();
        save_screenshot(h->root.get(), name);
    }

    SettingsScope settings;
    EventServiceStandIn service;
    TempDir photos;
    std::unique_ptr<WindowHarness> h;
};

TEST_F(RunStrip, SaysEachStateOfARunInView) {
    int photographer = 0;
    for (const auto scheme : {app::ColourScheme::light, app::ColourScheme::dark}) {
        for (const QSize size : {QSize(1366, 768), QSize(1024, 600)}) {
            const QString tag = QStringLiteral("strip-%1-%2x%3")
                                    .arg(scheme == app::ColourScheme::dark ? "dark" : "light")
                                    .arg(size.width())
                                    .arg(size.height());
            TempDir prefs;  // each scene's window starts afresh
            open(scheme, size, prefs.path() / "upload_prefs.json",
                 QStringLiteral("ana%1@example.com").arg(++photographer));
            service.set_delay_ms(400);
            h->press_start();
            ASSERT_FALSE(h->idle());
            ASSERT_TRUE(wait_until([&] { return h->log().contains("] OK"); }));
            h->show_rate();
            scene(tag + "-sending", "Sending");

            ProgressEvent waiting =
                progress_message("Waiting for the network — 9 photos still to send.");
            waiting.network = NetworkNews::waiting;
            h->on_progress(waiting);
            EXPECT_TRUE(h->tasks().strip().rate_label()->isHidden());
            scene(tag + "-waiting-for-the-network", {});
            ProgressEvent login = progress_message("The Wi-Fi shows a login page.");
            login.network = NetworkNews::login_page;
            h->on_progress(login);
            scene(tag + "-login-page", "Login page — open a browser and sign in");
            ProgressEvent back = progress_message("Network back after 20 s — going on");
            back.network = NetworkNews::back;
            h->on_progress(back);

            h->click("pause_btn");
            EXPECT_TRUE(h->tasks().strip().state_label()->text().startsWith("Paused — "));
            scene(tag + "-paused", {});
            h->click("pause_btn");
            service.set_delay_ms(0);
            ASSERT_TRUE(wait_until([&] { return h->idle(); }));
            scene(tag + "-finished-with-a-failure", {});

            h->upload().photos().live_check()->setChecked(true);
            h->press_start();
            ASSERT_FALSE(h->idle());
            h->show_live_status();
            scene(tag + "-live", "Live");
            h->click("cancel_btn");
            ASSERT_TRUE(wait_until([&] { return h->idle(); }));
            h.reset();
        }
    }
}

}  // namespace
}  // namespace kestrova::testing
