// The window as built: every control with its text and initial state, the theme, the activity
// log, the window icon and the connection check.
#include <gtest/gtest.h>

#include <algorithm>

// libvips (through glib) comes before Qt, whose "signals" keyword clashes with a glib member.
#include "support/images.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGroupBox>
#include <QListWidget>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include "app/window_icon.h"
#include "settings/config.h"
#include "settings/paths.h"
#include "support/event_service.h"
#include "support/gui/window_harness.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"

namespace kestrova::testing {
namespace {

// Each test points the settings where it needs them; they are put back afterwards.
class Window : public ::testing::Test {
  protected:
    // As a fixture member this outlives every local of a test body, so the window and its
    // temporary folder are gone before the settings are put back.
    SettingsScope settings;
};

// Nothing listens on port 1: the connection is refused at once.
const std::string UNREACHABLE = "http://127.0.0.1:1";

TEST_F(Window, StartsWithEveryControlInItsInitialState) {
    settings.point_at(UNREACHABLE);
    TempDir dir;
    WindowHarness h(dir.path() / "upload_prefs.json");
    // The constructor's last step wrote the status line before any event ran.
    EXPECT_EQ(h.status(), "Checking connection…");
    EXPECT_EQ(h.root->windowTitle(), "Kestrova — Photographer Upload");
    // A first start uses most of the screen's height (at least 560) and 3/5 of its width (at
    // least 820), where the screen has room for it; the offscreen screen is 800 x 600.
    const QSize room = h.root->screen()->availableGeometry().size();
    EXPECT_EQ(h.root->size(),
              QSize(std::max(820, room.width() * 3 / 5), std::max(560, room.height() * 4 / 5))
                  .boundedTo(room));
    // At least 700 x 560, more where the layout needs it (checked in gui_test_layout).
    EXPECT_GE(h.root->minimumWidth(), 700);
    EXPECT_GE(h.root->minimumHeight(), 560);
    EXPECT_LE(h.root->minimumHeight(), room.height());

    ASSERT_EQ(h.notebook()->count(), 2);
    EXPECT_EQ(h.notebook()->tabText(0), "  Upload  ");
    EXPECT_EQ(h.notebook()->tabText(1), "  Tools  ");
    EXPECT_EQ(h.notebook()->currentIndex(), 0);

    EXPECT_FALSE(h.upload().photos().upload_local_frame()->isHidden());
    EXPECT_TRUE(h.upload().photos().upload_drive_frame()->isHidden());
    EXPECT_FALSE(h.upload().upload_btn()->isEnabled());
    EXPECT_FALSE(h.upload().cancel_btn()->isEnabled());
    EXPECT_FALSE(h.tools().compress_btn()->isEnabled());  // until both folders are chosen
    // Typing at once goes into the event code.
    EXPECT_EQ(h.root->focusWidget(), h.card().event_code_entry());
    EXPECT_EQ(h.upload().upload_btn()->property("style").toString(), "Accent.TButton");
    EXPECT_EQ(h.tools().compress_btn()->property("style").toString(), "Accent.TButton");
    EXPECT_EQ(h.tasks().progress()->minimum(), 0);
    EXPECT_GT(h.tasks().progress()->maximum(), 0);  // determinate
    EXPECT_EQ(h.tasks().progress()->value(), 0);
    EXPECT_TRUE(h.status_log().log()->isReadOnly());
    EXPECT_TRUE(h.status_log().log()->toPlainText().isEmpty());

    EXPECT_EQ(h.label(), "Not validated yet");
    EXPECT_EQ(h.card().event_code_entry()->text(), "");
    EXPECT_EQ(h.card().email_entry()->text(), "");
    EXPECT_EQ(h.upload().photos().folder_label()->text(), "No folder selected");
    EXPECT_EQ(h.upload().photos().file_count_label()->text(), "");
    EXPECT_EQ(h.upload().photos().drive_url_entry()->text(), "");
    EXPECT_EQ(h.tools().compress_source_label()->text(), "No folder selected");
    EXPECT_EQ(h.tools().compress_target_label()->text(), "No folder selected");

    const auto items = [](QComboBox* combo) {
        QStringList values;
        for (int i = 0; i < combo->count(); ++i) values << combo->itemText(i);
        return values;
    };
    EXPECT_EQ(items(h.upload().photos().upload_source_combo()),
              QStringList({"This PC", "Google Drive"}));
    EXPECT_EQ(h.upload().photos().upload_source_combo()->currentText(), "This PC");
    EXPECT_FALSE(h.upload().photos().upload_source_combo()->isEditable());
    EXPECT_EQ(items(h.tools().compress_quality_combo()),
              QStringList({"1 MB", "2 MB", "3 MB", "4 MB", "5 MB"}));
    EXPECT_EQ(h.tools().compress_quality_combo()->currentText(), "2 MB");
    EXPECT_FALSE(h.tools().compress_quality_combo()->isEditable());

    // Every fixed text of both tabs, each on a widget of its own.
    QStringList texts;
    for (const QLabel* label : h.root->findChildren<QLabel*>()) texts << label->text();
    for (const QPushButton* button : h.root->findChildren<QPushButton*>()) texts << button->text();
    for (const QGroupBox* box : h.root->findChildren<QGroupBox*>()) texts << box->title();
    for (const char* text :
         {"Kestrova",
          "Fast bulk upload — originals only. Enter your event code and email, then choose this "
          "PC or a Google Drive folder.",
          "Your assignment",
          "Event code (8 digits)",
          "Your email",
          "Validate assignment",
          "Photos",
          "Source",
          "Choose folder…",
          "Share the Google Drive folder as Viewer with the system account, then paste the "
          "folder URL.",
          "Scan Drive folder",
          "Start upload",
          "Cancel",
          "Activity log",
          "Compress images before upload to reduce upload time. Source includes all subfolders.",
          "Source folder",
          "Target folder",
          "Max file size",
          "Duplicate output filenames get a timestamp suffix. Subfolder structure is preserved "
          "under the target folder.",
          "Compress folder"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_EQ(texts.count("Browse…"), 2);

    // The window cannot be made smaller than its minimum.
    h.root->show();
    h.root->resize(300, 200);
    EXPECT_GE(h.root->width(), 700);
    EXPECT_GE(h.root->height(), 560);
    h.settle_connection_check();
}

// The window opens where it was closed, at the size it had.
TEST_F(Window, OpensWhereItWasClosed) {
    settings.point_at(UNREACHABLE);
    TempDir dir;
    QRect closed;
    {
        WindowHarness h(dir.path() / "upload_prefs.json");
        h.root->show();
        h.root->setGeometry(QRect(QPoint(40, 30), h.root->minimumSize() + QSize(20, 10)));
        QApplication::processEvents();
        closed = h.root->geometry();
        h.root->close();
    }
    WindowHarness again(dir.path() / "upload_prefs.json");
    EXPECT_EQ(again.root->geometry(), closed);
}

// The platform is passed as an argument, so the fonts of all three are checked on whichever system
// runs the test, and no window is needed.
TEST_F(Window, FontsFollowThePlatform) {
    const auto mac = app::theme_fonts(Platform::macos);
    const auto win = app::theme_fonts(Platform::windows);
    const auto other = app::theme_fonts(Platform::other);
    EXPECT_EQ(mac.base.family(), "Helvetica Neue");
    EXPECT_EQ(mac.base.pointSize(), 11);
    EXPECT_EQ(mac.title.pointSize(), 17);
    EXPECT_TRUE(mac.title.bold());
    EXPECT_EQ(mac.log.family(), "Menlo");
    EXPECT_EQ(mac.log.pointSize(), 10);
    for (const auto& fonts : {win, other}) {
        EXPECT_EQ(fonts.base.family(), "Segoe UI");
        EXPECT_EQ(fonts.base.pointSize(), 10);
        EXPECT_EQ(fonts.title.pointSize(), 16);
        EXPECT_TRUE(fonts.title.bold());
        EXPECT_EQ(fonts.subtitle.pointSize(), 10);
        EXPECT_FALSE(fonts.subtitle.bold());
        EXPECT_EQ(fonts.log.family(), "Consolas");
        EXPECT_EQ(fonts.log.pointSize(), 9);
    }
    EXPECT_EQ(app::theme_colour("accent_hover"), "#0d5f59");
    // The first and last keys pin the two ends of the theme table. They are C strings, so
    // EXPECT_STREQ compares their characters where EXPECT_EQ would compare addresses.
    EXPECT_STREQ(app::THEME.front().first, "bg");
    EXPECT_STREQ(app::THEME.back().first, "log_text");
}

TEST_F(Window, LogAppendsOneLinePerMessage) {
    settings.point_at(UNREACHABLE);
    TempDir dir;
    WindowHarness h(dir.path() / "upload_prefs.json");
    // No event has run yet, so the connection check has not written to the log.
    h.append_log("");
    h.append_log("first");
    h.append_log("two\nlines");
    h.append_log("");
    h.append_log("last");
    // Five messages give six lines: the embedded line break splits one message in two, and an
    // empty message keeps its own line, even as the very first entry.
    EXPECT_EQ(h.log_lines(), QStringList({"", "first", "two", "lines", "", "last"}));
    EXPECT_TRUE(h.status_log().log()->isReadOnly());
    h.settle_connection_check();
}

TEST_F(Window, ConnectionCheckReportsBothOutcomes) {
    TempDir dir;
    {
        // Each outcome has its own block, so the first window is destroyed before the address
        // changes for the second.
        settings.point_at(UNREACHABLE);
        WindowHarness h(dir.path() / "a.json");
        ASSERT_TRUE(h.settle_connection_check());
        EXPECT_EQ(h.status(), "Cannot reach Kestrova server — check your internet connection");
        // This has to stop the test on a mismatch, because the next lines index the first entry.
        ASSERT_EQ(h.log_lines().size(), 1);
        EXPECT_TRUE(h.log_lines()[0].startsWith("Connection check failed: "));
        // A size beyond the prefix shows that some error detail follows, without fixing its
        // wording.
        EXPECT_GT(h.log_lines()[0].size(), QString("Connection check failed: ").size());
    }
    {
        // Declared before the harness, so the service is still there while the window is torn
        // down.
        EventServiceStandIn service;
        settings.point_at(service.base_url());
        WindowHarness h(dir.path() / "b.json");
        ASSERT_TRUE(h.settle_connection_check());
        EXPECT_EQ(h.status(), "Connected — ready to upload");
        // Success shows in the status line alone; only a failed check writes to the log.
        EXPECT_TRUE(h.log().isEmpty());
    }
}

// The real report dialog: however many failures, it fits the screen; each failure is one line with
// its full text as tooltip, and "Copy list" copies them all.
TEST(ReportDialog, ScrollsItsFailuresAndCopiesThem) {
    QWidget parent;
    parent.resize(800, 600);
    app::QtDialogs dialogs(&parent);
    app::RunReport report{.title = "Upload finished with problems", .problems = true};
    report.overview = "Upload summary\n  Failed: 300";
    // Content far larger than an 800 x 600 screen: 300 entries of over 200 characters each. arg()
    // fills both markers, so entry 299 begins with "cam299/IMG_299.jpg: ".
    for (int i = 0; i < 300; ++i) {
        report.failures.push_back(QString("cam%1/IMG_%1.jpg: ").arg(i) + QString(200, u'x'));
    }
    report.text = report.overview + "\n" + report.failures.join("\n");
    // Text left on the clipboard from earlier must not be able to satisfy the final comparison.
    QApplication::clipboard()->clear();
    bool inspected = false;
    // report() below blocks in the dialog's own event loop. The timer is queued first and fires
    // inside that loop, which is the only moment the open dialog can be inspected.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        inspected = true;
        EXPECT_EQ(dialog->windowTitle(), report.title);
        const QRect screen = parent.screen()->availableGeometry();
        EXPECT_LE(dialog->height(), screen.height());
        EXPECT_LE(dialog->width(), screen.width());
        // The list is looked up by its object name, so renaming it in the dialog breaks this test.
        auto* list = dialog->findChild<QListWidget*>("report_failures");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 300);
        // Checking the last entry shows that the end of a long list is neither dropped nor
        // shortened in the tooltip.
        EXPECT_EQ(list->item(299)->toolTip(), report.failures[299]);
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == "Copy list") button->click();
        }
        // Closing the dialog ends its event loop and lets report() return to the test.
        dialog->accept();
    });
    dialogs.report(report);
    // Without this flag, a report() that returned without showing a dialog would skip the checks
    // in the timer unnoticed.
    EXPECT_TRUE(inspected);
    EXPECT_EQ(QApplication::clipboard()->text(), report.failures.join("\n"));
}

TEST(WindowIcon, TakesTheFirstCandidateThatLoads) {
    TempDir assets;
    const auto png = [&](const char* name, int size) {
        write_bytes(assets.path() / name, encode_as(photo_image(size, size), ".png"));
    };
    // Looks at the disk on every call, so files added or removed between the calls below change
    // the outcome at once.
    const app::AssetLookup lookup =
        [&](const std::string& name) -> std::optional<std::filesystem::path> {
        const auto path = assets.path() / name;
        if (std::filesystem::is_regular_file(path)) return path;
        return std::nullopt;
    };
    QWidget window;
    // Nothing there: the toolkit's default icon stays.
    EXPECT_EQ(app::apply_window_icon(&window, Platform::windows, lookup), std::nullopt);

    // An ICO alone serves on Windows only.
    write_bytes(assets.path() / "app-icon.ico",
                read_bytes(*paths::get_asset_path({"assets", "app-icon.ico"})));
    EXPECT_EQ(app::apply_window_icon(&window, Platform::macos, lookup), std::nullopt);
    EXPECT_EQ(app::apply_window_icon(&window, Platform::windows, lookup),
              assets.path() / "app-icon.ico");

    // A 64 px file that is no image gives way to the 32 px one.
    write_bytes(assets.path() / "app-icon-64.png", "not a picture");
    png("app-icon-32.png", 32);
    png("app-icon.png", 256);
    // The ICO is still in the folder, yet this platform passes over it. The 32 px file also wins
    // over the valid 256 px one, which fixes the order of preference.
    EXPECT_EQ(app::apply_window_icon(&window, Platform::other, lookup),
              assets.path() / "app-icon-32.png");
    png("app-icon-64.png", 64);
    EXPECT_EQ(app::apply_window_icon(&window, Platform::other, lookup),
              assets.path() / "app-icon-64.png");
    // The returned path only names the choice; this confirms that the window really received an
    // icon.
    EXPECT_FALSE(window.windowIcon().isNull());

    // A directory named like the icon does not count.
    std::filesystem::remove(assets.path() / "app-icon-64.png");
    std::filesystem::create_directory(assets.path() / "app-icon-64.png");
    EXPECT_EQ(app::apply_window_icon(&window, Platform::other, lookup),
              assets.path() / "app-icon-32.png");
}

TEST(WindowIcon, ProjectIconsAllLoad) {
    for (const char* name : {"app-icon-64.png", "app-icon-32.png", "app-icon.png"}) {
        const auto path = paths::get_asset_path({"assets", name});
        // The path is optional and is dereferenced below, so a missing asset has to end the test
        // here.
        ASSERT_TRUE(path) << name;
        QPixmap image;
        EXPECT_TRUE(image.load(QString::fromStdString(path->string()))) << name;
    }
}

}  // namespace
}  // namespace kestrova::testing
