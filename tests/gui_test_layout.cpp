// The layout holds at the smallest size the window allows and at a common laptop size, on both
// tabs and with both sources: every control keeps at least the room it needs, long texts elide
// with their full text as tooltip, the selected tab stands out and the log keeps its newest line
// in view. With KESTROVA_SCREENSHOT_DIR set, each scene is also saved there as a PNG for a look.
#include <gtest/gtest.h>

// libvips (through glib) comes before Qt, whose "signals" keyword clashes with a glib member.
#include "support/images.h"

#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

#include "app/elided_label.h"
#include "support/event_service.h"
#include "support/gui/window_harness.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"

namespace kestrova::testing {
namespace {

const std::string DRIVE_URL = "https://drive.google.com/drive/folders/shoot";

void save_screenshot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) widget->grab().save(dir + "/" + name + ".png");
}

// Every visible control has at least the room it asks for, and lies inside the window; a tab
// scrolls only when the window is smaller than it allows.
void expect_layout_holds(QWidget* root, const std::string& scene) {
    QApplication::processEvents();
    for (QScrollArea* tab : root->findChildren<QScrollArea*>()) {
        if (tab->isVisible() && tab->objectName().endsWith("_scroll")) {
            EXPECT_FALSE(tab->verticalScrollBar()->isVisible())
                << scene << ": " << tab->objectName().toStdString() << " scrolls";
        }
    }
    const QRect window(QPoint(0, 0), root->size());
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        const bool control = qobject_cast<QPushButton*>(widget) ||
                             qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget);
        if (!control && widget->objectName() != "upload_drive_frame") continue;
        const QSize need = widget->minimumSizeHint();
        const std::string name = scene + ": " + widget->objectName().toStdString() + " \"" +
                                 widget->property("text").toString().toStdString() + "\"";
        EXPECT_GE(widget->width(), need.width()) << name;
        EXPECT_GE(widget->height(), need.height()) << name;
        EXPECT_TRUE(window.contains(QRect(widget->mapTo(root, QPoint(0, 0)), widget->size())))
            << name;
    }
}

class Layout : public ::testing::Test {
  protected:
    Layout() {
        service.seed_event("12345678", "Spring Gala", "original",
                           {{"ana@example.com", "Ana Lima"}});
        settings.point_at(service.base_url());
        write_bytes(photos.path() / "a.jpg", jpeg_bytes(photo_image(32, 24, 1)));
        std::filesystem::create_directories(long_folder);
        write_bytes(long_folder / "b.jpg", jpeg_bytes(photo_image(32, 24, 2)));
        service.map_drive_folder(DRIVE_URL, photos.path(),
                                 "kestrova-drive@kestrova-demo.iam.gserviceaccount.com",
                                 "Wedding of Ana and João — ceremony, reception and portraits");
        h = std::make_unique<WindowHarness>(dir.path() / "upload_prefs.json");
        h->settle_connection_check();
        h->root->show();
        h->card().event_code_entry()->setText("12345678");
        h->card().email_entry()->setText("ana@example.com");
        h->click("validate_btn");
        EXPECT_TRUE(wait_until([&] { return h->label().startsWith("Assigned"); }));
        h->dialogs->folders = {QString::fromStdString(long_folder.string()),
                               QString::fromStdString(long_folder.string()),
                               QString::fromStdString(photos.path().string())};
        h->click("choose_folder_btn");
        h->click("compress_source_btn");
        h->click("compress_target_btn");
    }

    // Both tabs, both sources, at one size.
    void check_scenes(const QSize& size, const QString& tag) {
        h->root->resize(size);
        h->notebook()->setCurrentIndex(0);
        h->pick_source("This PC");
        const ProgressEvent failed =
            upload_line(17, 25, false, (long_folder / "b.jpg").string(),
                        "HTTP 503 Service Unavailable", {.uploaded = 16, .failed = 1});
        h->append_log(QString::fromStdString(failed.text));
        h->on_progress(failed);
        expect_layout_holds(h->root.get(), tag.toStdString() + " upload, this PC");
        save_screenshot(h->root.get(), "kestrova-" + tag + "-upload-this-pc");

        h->pick_source("Google Drive");
        h->upload().drive_url_entry()->setText(QString::fromStdString(DRIVE_URL));
        h->click("scan_btn");
        ASSERT_TRUE(wait_until([&] { return h->idle(); }));
        expect_layout_holds(h->root.get(), tag.toStdString() + " upload, Google Drive");
        save_screenshot(h->root.get(), "kestrova-" + tag + "-upload-drive");

        h->notebook()->setCurrentIndex(1);
        expect_layout_holds(h->root.get(), tag.toStdString() + " tools");
        save_screenshot(h->root.get(), "kestrova-" + tag + "-tools");
        h->notebook()->setCurrentIndex(0);
    }

    SettingsScope settings;
    EventServiceStandIn service;
    TempDir dir, photos;
    const std::filesystem::path long_folder =
        photos.path() / "Clients 2026" / "Wedding of Ana and João Lima-Ferreira" /
        "Reception at the Old Harbour Warehouse" / "Camera B (second shooter)" / "Selected";
    std::unique_ptr<WindowHarness> h;
};

TEST_F(Layout, HoldsAtTheMinimumSizeAndOnALaptop) {
    check_scenes(h->root->minimumSize(), "minimum");
    check_scenes(QSize(1366, 768), "1366x768");

    // Long texts elide, with the full text as tooltip; the Drive account stays readable.
    const QString folder = QString::fromStdString(long_folder.string());
    EXPECT_EQ(h->upload().folder_label()->text(), folder);
    EXPECT_EQ(h->upload().folder_label()->toolTip(), folder);
    EXPECT_EQ(h->tools().compress_source_label()->toolTip(), folder);
    EXPECT_EQ(h->status_log().status_label()->toolTip(), h->status());
    EXPECT_TRUE(h->status().endsWith("kestrova-drive@kestrova-demo.iam.gserviceaccount.com."));
}

TEST_F(Layout, TheSelectedTabStandsOut) {
    QTabBar* tabs = h->notebook()->tabBar();
    QApplication::processEvents();
    const QImage image = tabs->grab().toImage();
    const auto colour_at = [&](int tab) {
        return image.pixelColor(tabs->tabRect(tab).center().x(), tabs->tabRect(tab).bottom() - 2);
    };
    EXPECT_NE(colour_at(0), colour_at(1));
    EXPECT_EQ(colour_at(0), QColor("#ffffff"));
}

TEST_F(Layout, TheLogKeepsItsNewestLineInViewWhenResized) {
    h->root->resize(1366, 768);
    for (int i = 0; i < 200; ++i) {
        h->append_log(
            QString("[%1/200] OK — a photo with a rather long name number %1.jpg").arg(i));
    }
    QApplication::processEvents();
    QScrollBar* bar = h->status_log().log()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    h->root->resize(h->root->minimumSize());  // narrower: the lines wrap, the range grows
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), 0);

    // Scrolled up to read: a resize leaves it there.
    bar->setValue(bar->maximum() / 2);
    h->root->resize(1366, 768);
    QApplication::processEvents();
    EXPECT_LT(bar->value(), bar->maximum());
}

// The report of a run with 25 failures, as the real dialog shows it.
TEST_F(Layout, ReportWithManyFailures) {
    app::QtDialogs dialogs(h->root.get());
    app::RunReport report{.title = "Upload finished with problems", .problems = true};
    report.overview =
        "Upload summary\n  Event: Spring Gala\n  Photographer: Ana Lima\n  Folder: " +
        QString::fromStdString(long_folder.string()) +
        "\n  Total files: 40\n  Uploaded: 15\n  Skipped (already uploaded): 0\n  Failed: 25\n"
        "  Duration: 1m 4s\nThumbnails and search indexing are done later by the event admin.";
    for (int i = 0; i < 25; ++i) {
        report.failures << QString(
                               "Camera B/IMG_%1.jpg: Another photo in this upload has the "
                               "same name (Camera A/IMG_%1.jpg); the service keeps one photo "
                               "per name. Rename this one and upload again.")
                               .arg(5001 + i);
    }
    report.text = report.overview;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        QApplication::processEvents();
        expect_layout_holds(dialog, "report");
        save_screenshot(dialog, "kestrova-report-25-failures");
        dialog->accept();
    });
    dialogs.report(report);
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace kestrova::testing
