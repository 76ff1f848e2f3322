// Desktop notifications when a long run ends while the window is not the active one, told to a
// recording notifier; the run's length comes from a clock the test moves.
#include <gtest/gtest.h>

// libvips (through glib) comes before Qt, whose "signals" keyword clashes with a glib member.
#include "support/images.h"

#include "app/desktop_notifier.h"
#include "settings/config.h"
#include "support/event_service.h"
#include "support/gui/window_harness.h"
#include "support/temp_dir.h"

namespace kestrova::testing {
namespace {

using namespace std::chrono_literals;

// The test registers this address with the service and later types the same one into the window.
// The two must match exactly, or the import finds no folder.
const std::string DRIVE_URL = "https://drive.google.com/drive/folders/shoot";

struct Notification {
    QString title, text;
    // Lets EXPECT_EQ compare whole vectors, so an extra, missing or reordered notification fails
    // as surely as a wrong text.
    bool operator==(const Notification&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Notification. Without it a failed comparison prints raw bytes.
void PrintTo(const Notification& n, std::ostream* os) {
    *os << "[" << n.title.toStdString() << "] " << n.text.toStdString();
}

class RecordingNotifier : public app::DesktopNotifier {
  public:
    // In order of arrival. It is never emptied here, so a test clears it between runs to see one
    // run's notifications alone.
    std::vector<Notification> shown;
    void notify(const QString& title, const QString& text) override {
        shown.push_back({title, text});
    }
};

class Notifications : public ::testing::Test {
  protected:
    Notifications() {
        service.seed_event("12345678", "Spring Gala", "original",
                           {{"ana@example.com", "Ana Lima"}});
        config::Settings settings;
        settings.api_base_url = service.base_url();
        settings.offline_wait_minutes = 0;
        // Has to come before the window is built below, so that the window starts against the
        // local service.
        config::set_settings(settings);
        // These three photos are the 3 in the expected upload and compression texts. One lies in a
        // subfolder, so the counts also show that subfolders are searched.
        for (const char* name : {"a.jpg", "b.jpg", "sub/c.jpg"}) {
            const auto path = photos.path() / name;
            std::filesystem::create_directories(path.parent_path());
            write_bytes(path,
                        jpeg_bytes(photo_image(64, 48, static_cast<int>(path.string().size()))));
        }
        write_bytes(drive.path() / "d1.jpg", jpeg_bytes(photo_image(80, 60, 7)));
        write_bytes(drive.path() / "d2.jpg", jpeg_bytes(photo_image(60, 80, 8)));
        service.map_drive_folder(DRIVE_URL, drive.path(), "svc@kestrova.test", "Wedding Shoot");
        h = std::make_unique<WindowHarness>(dir.path() / "upload_prefs.json", current_platform(),
                                            WindowHarness::NO_DELAY,
                                            [this](app::AppOptions& options) {
                                                options.notifier = notifier;
                                                // Reads the member at each call instead of copying
                                                // its value, which is how run() can lengthen a run
                                                // that has already begun.
                                                options.clock = [this] { return now; };
                                            });
        h->settle_connection_check();
        h->card().event_code_entry()->setText("12345678");
        h->card().email_entry()->setText("ana@example.com");
        h->click("validate_btn");
        // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(wait_until([&] { return h->card().state().validation.is_object(); }));
    }

    // Starts a task with button, lets the clock run on by its length, and waits for its end.
    void run(const char* button, std::chrono::seconds length) {
        // Start lists the folder off the UI thread first; a slow answer keeps the run going
        // until the clock has moved on.
        service.set_delay_ms(300);
        h->click(button);
        ASSERT_TRUE(h->planned());
        // The run must still be going when the clock moves. Had it ended already, its length would
        // be zero and a test expecting silence would pass for the wrong reason.
        ASSERT_FALSE(h->idle());
        service.set_delay_ms(0);
        // Nothing else moves the clock, so the run measures exactly this length however long it
        // really took.
        now += length;
        ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    }
    // Queues the answer for a folder dialog, so it has to be called before the click that opens
    // one.
    void choose(const std::filesystem::path& folder) {
        h->dialogs->folders.push_back(QString::fromStdString(folder.string()));
    }
    void activate_window() {
        h->root->show();
        h->root->activateWindow();
        ASSERT_TRUE(wait_until([&] { return h->root->isActiveWindow(); }));
    }

    EventServiceStandIn service;
    TempDir dir, photos, drive, target;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::chrono::steady_clock::time_point now{};
    // Declared last and so destroyed first: the window's clock reads now, and the window works
    // with the service and folders above.
    std::unique_ptr<WindowHarness> h;
};

TEST_F(Notifications, LongRunsTellHowTheyEnded) {
    choose(photos.path());
    h->click("choose_folder_btn");
    run("upload_btn", 31s);
    EXPECT_EQ(notifier->shown,
              std::vector<Notification>({{"Kestrova", "Upload finished: 3 delivered, 0 failed"}}));

    notifier->shown.clear();
    h->pick_source("Google Drive");
    h->upload().photos().drive_url_entry()->setText(QString::fromStdString(DRIVE_URL));
    // If the scan were announced, the list would hold two entries after the import and the
    // comparison below would fail.
    run("scan_btn", 120s);  // a scan is never announced
    run("upload_btn", 45s);
    EXPECT_EQ(notifier->shown,
              std::vector<Notification>({{"Kestrova", "Import finished: 2 delivered, 0 failed"}}));

    notifier->shown.clear();
    choose(photos.path());
    h->click("compress_source_btn");
    choose(target.path());
    h->click("compress_target_btn");
    run("compress_btn", 600s);
    EXPECT_EQ(notifier->shown,
              std::vector<Notification>(
                  {{"Kestrova", "Compression finished: 3 of 3 compressed, 0 errors"}}));
}

TEST_F(Notifications, ShortRunsAndTheActiveWindowStayQuiet) {
    choose(photos.path());
    h->click("choose_folder_btn");
    // With the 31 s run of the test above, this pins the limit from both sides: 30 s is quiet, 31
    // s is told.
    run("upload_btn", 30s);  // not longer than 30 s
    EXPECT_TRUE(notifier->shown.empty());

    activate_window();
    // An hour is far over the limit, so only the active window can be what keeps this run quiet.
    run("upload_btn", 3600s);
    EXPECT_TRUE(notifier->shown.empty());
}

TEST(BringToFront, ShowsAndActivatesAMinimisedWindow) {
    QWidget window;
    window.showMinimized();
    app::bring_to_front(&window);
    // The window system grants activation asynchronously, so the state has to be waited for before
    // the other two checks mean anything.
    EXPECT_TRUE(wait_until([&] { return window.isActiveWindow(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

}  // namespace
}  // namespace kestrova::testing
