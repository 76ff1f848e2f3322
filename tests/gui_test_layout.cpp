// The layout holds at the smallest size the window allows and at a common laptop size, on both
// tabs and with both sources: every control keeps at least the room it needs, long texts elide
// with their full text as tooltip, the selected tab stands out and the log keeps its newest line
// in view. With KESTROVA_SCREENSHOT_DIR set, each scene is also saved there as a PNG for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

// libvips (through glib) comes before Qt, whose "signals" keyword clashes with a glib member.
#include "support/images.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPalette>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/elided_label.h"
#include "app/unbroken_addresses.h"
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

bool is_control(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QComboBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
           qobject_cast<QProgressBar*>(widget) || qobject_cast<QTabBar*>(widget);
}

// Scrolls the page as far as it takes to bring the whole widget into view.
void scroll_to(QScrollArea* page, QWidget* widget) {
    QApplication::processEvents();  // the scroll range as the last change of layout left it
    const QRect at(widget->mapTo(page->widget(), QPoint(0, 0)), widget->size());
    const QSize view = page->viewport()->size();
    for (auto [bar, start, length, room] :
         {std::tuple{page->verticalScrollBar(), at.top(), at.height(), view.height()},
          std::tuple{page->horizontalScrollBar(), at.left(), at.width(), view.width()}}) {
        if (start + length > bar->value() + room) bar->setValue(start + length - room);
        if (start < bar->value()) bar->setValue(start);
    }
    QApplication::processEvents();
}

// Every visible control has at least the room it asks for, and lies inside the window or is
// brought into it by scrolling the page.
void expect_layout_holds(QWidget* root, const std::string& scene) {
    // A change of tab moves the line between the page and the part below it, which takes a few
    // rounds of layout to settle.
    for (int round = 0; round < 3; ++round) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    auto* page = root->findChild<QScrollArea*>("page_scroll");
    const QRect window(QPoint(0, 0), root->size());
    QRect visible = window;
    if (page != nullptr) {
        visible = QRect(page->viewport()->mapTo(root, QPoint(0, 0)), page->viewport()->size());
        EXPECT_TRUE(window.contains(visible)) << scene;
    }
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        const bool named = widget->objectName() == "upload_drive_frame" ||
                           widget->objectName() == "status_line" ||
                           widget->objectName() == "assignment_banner";
        if (!is_control(widget) && !named) continue;
        const QSize need = widget->minimumSizeHint();
        const std::string name = scene + ": " + widget->objectName().toStdString() + " \"" +
                                 widget->property("text").toString().toStdString() + "\"";
        EXPECT_GE(widget->width(), need.width()) << name;
        // The bar's thickness is fixed at 12 pixels, below what the style would ask for.
        if (!qobject_cast<QProgressBar*>(widget)) {
            EXPECT_GE(widget->height(), need.height()) << name;
        }
        // The page scrolls; what is pinned below it is always in the window.
        const bool in_page = page != nullptr && page->widget()->isAncestorOf(widget);
        if (in_page) scroll_to(page, widget);
        EXPECT_TRUE((in_page ? visible : window)
                        .contains(QRect(widget->mapTo(root, QPoint(0, 0)), widget->size())))
            << name;
    }
    if (page != nullptr) page->verticalScrollBar()->setValue(0);
}

// The run strip is pinned below the page: in the window, and in the same place however far the
// page is scrolled.
void expect_strip_in_view(QWidget* root, const std::string& scene) {
    QApplication::processEvents();
    auto* strip = root->findChild<QWidget*>("run_strip");
    auto* page = root->findChild<QScrollArea*>("page_scroll");
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->isVisible()) << scene;
    EXPECT_FALSE(page->widget()->isAncestorOf(strip)) << scene;
    const QRect at(strip->mapTo(root, QPoint(0, 0)), strip->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), root->size()).contains(at)) << scene;
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(QRect(strip->mapTo(root, QPoint(0, 0)), strip->size()), at) << scene;
    page->verticalScrollBar()->setValue(0);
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
        ASSERT_TRUE(h->counted());
        // A run's list, as one leaves it.
        const auto fill_list = [&] {
            h->upload().photo_list().start(
                {app::PhotoRow{.name = "a.jpg", .state = app::PhotoState::delivered},
                 app::PhotoRow{
                     .name = "b.jpg", .state = app::PhotoState::failed, .reason = "HTTP 503"}});
        };
        fill_list();
        const ProgressEvent failed =
            upload_line(17, 25, (long_folder / "b.jpg").string(),
                        {.state = PhotoState::failed, .error = "HTTP 503 Service Unavailable"},
                        {.uploaded = 16, .failed = 1});
        h->append_log(QString::fromStdString(failed.text));
        h->on_progress(failed);
        expect_layout_holds(h->root.get(), tag.toStdString() + " upload, this PC");
        expect_strip_in_view(h->root.get(), tag.toStdString() + " upload, this PC");
        save_screenshot(h->root.get(), "kestrova-" + tag + "-upload-this-pc");

        h->pick_source("Google Drive");
        h->upload().photos().drive_url_entry()->setText(QString::fromStdString(DRIVE_URL));
        h->click("scan_btn");
        ASSERT_TRUE(wait_until([&] { return h->idle(); }));
        fill_list();  // the new scan cleared the last one
        expect_layout_holds(h->root.get(), tag.toStdString() + " upload, Google Drive");
        save_screenshot(h->root.get(), "kestrova-" + tag + "-upload-drive");

        h->notebook()->setCurrentIndex(1);
        expect_layout_holds(h->root.get(), tag.toStdString() + " tools");
        // The list and the bar are the Upload tab's.
        EXPECT_FALSE(h->find<QWidget>("run_strip")->isVisible());
        EXPECT_FALSE(h->upload().photo_list().widget()->isVisible());
        h->notebook()->setCurrentIndex(0);
        EXPECT_TRUE(h->upload().photo_list().widget()->isVisible());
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
    EXPECT_EQ(h->upload().photos().folder_label()->text(), folder);
    EXPECT_EQ(h->upload().photos().folder_label()->toolTip(), folder);
    EXPECT_EQ(h->tools().compress_source_label()->toolTip(), folder);
    EXPECT_EQ(h->status_log().status_label()->toolTip(), h->status());
    EXPECT_TRUE(h->status().endsWith("kestrova-drive@kestrova-demo.iam.gserviceaccount.com."));
}

// On a small laptop's 1024 x 600 and on 1920 x 1080 at a scale factor of 2 (960 x 540 to the
// window), the window and its minimum fit the screen, and the page scrolls to every control.
TEST_F(Layout, EveryControlIsReachableOnSmallAndScaledScreens) {
    int screens = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QString name = screen->name();
        if (name != "laptop-1024x600" && name != "1920x1080-scale-2") continue;
        ++screens;
        h->root->setScreen(screen);
        h->root->move(screen->availableGeometry().topLeft());
        QApplication::processEvents();
        ASSERT_EQ(h->root->screen(), screen);
        const QSize room = screen->availableGeometry().size();
        EXPECT_LE(h->root->minimumWidth(), room.width()) << name.toStdString();
        EXPECT_LE(h->root->minimumHeight(), room.height()) << name.toStdString();
        EXPECT_LE(h->root->frameGeometry().height(), room.height()) << name.toStdString();
        EXPECT_LE(h->root->frameGeometry().width(), room.width()) << name.toStdString();
        // The whole screen, as a maximised window has it, and the least the window allows.
        const QMargins frame = h->root->windowHandle()->frameMargins();
        check_scenes(room.shrunkBy(frame), name);
        check_scenes(h->root->minimumSize(), name + "-minimum");
    }
    EXPECT_EQ(screens, 2);
}

// The page gets its whole height before the list and the log: the Start row stays in view without
// scrolling, also when the banner makes the page taller after the window has its size.
TEST_F(Layout, TheStartRowIsInViewWhereverTheWindowIsTallEnough) {
    auto* page = h->find<QScrollArea>("page_scroll");
    auto* start = h->upload().upload_btn();
    const auto settle = [] {
        for (int round = 0; round < 3; ++round) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    };
    for (const QSize size : {QSize(820, 819), QSize(1366, 768)}) {
        const std::string scene =
            std::to_string(size.width()) + "x" + std::to_string(size.height());
        // Sized while the banner is away, validated again at this size: the banner comes back.
        h->card().event_code_entry()->setText("1234567");
        settle();
        h->root->resize(size);
        settle();
        h->card().event_code_entry()->setText("12345678");
        h->click("validate_btn");
        ASSERT_TRUE(wait_until([&] { return h->label().startsWith("Assigned"); })) << scene;
        settle();
        ASSERT_TRUE(h->find<QWidget>("assignment_banner")->isVisible()) << scene;
        EXPECT_EQ(page->verticalScrollBar()->value(), 0) << scene;
        const QRect visible(page->viewport()->mapTo(h->root.get(), QPoint(0, 0)),
                            page->viewport()->size());
        EXPECT_TRUE(
            visible.contains(QRect(start->mapTo(h->root.get(), QPoint(0, 0)), start->size())))
            << scene;
        expect_strip_in_view(h->root.get(), scene);
        save_screenshot(
            h->root.get(),
            QStringLiteral("kestrova-validated-%1x%2").arg(size.width()).arg(size.height()));
    }
}

// Both themes: every pair of text and background colours reads at 4.5:1 or better.
TEST(Theme, EveryTextRoleHasEnoughContrastInBothSchemes) {
    for (const auto scheme : {app::ColourScheme::light, app::ColourScheme::dark}) {
        for (const app::TextRole& role : app::TEXT_ROLES) {
            const QColor text(app::theme_colour(role.text, scheme));
            const QColor background(app::theme_colour(role.background, scheme));
            ASSERT_TRUE(text.isValid() && background.isValid()) << role.role;
            EXPECT_GE(app::contrast_ratio(text, background), 4.5)
                << (scheme == app::ColourScheme::dark ? "dark: " : "light: ") << role.role;
        }
    }
    EXPECT_EQ(app::theme_colour("bg"), "#f4f7fb");  // the light theme is the window's own
    EXPECT_NEAR(app::contrast_ratio(QColor("#ffffff"), QColor("#000000")), 21.0, 1e-9);
}

// An unticked check box and radio button show against the window in both schemes: as drawn,
// some pixel of each indicator stands out from the background by 3:1 or more.
TEST(Theme, UntickedCheckBoxesAndRadioButtonsShowInBothSchemes) {
    for (const auto scheme : {app::ColourScheme::light, app::ColourScheme::dark}) {
        QWidget root;
        app::apply_theme(&root, current_platform(), scheme);
        auto* layout = new QVBoxLayout(&root);
        auto* box = new QCheckBox("Failed only", &root);
        auto* radio = new QRadioButton("This PC", &root);
        layout->addWidget(box);
        layout->addWidget(radio);
        root.resize(200, 80);
        root.show();
        QApplication::processEvents();
        const QColor background(app::theme_colour("bg", scheme));
        for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{box, radio}) {
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect indicator = button->style()->subElementRect(
                button == box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                &option, button);
            const QImage image = button->grab().toImage();
            double best = 1;
            for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
                for (int x = indicator.left(); x <= indicator.right(); ++x) {
                    best = std::max(best, app::contrast_ratio(image.pixelColor(x, y), background));
                }
            }
            EXPECT_GE(best, 3.0) << (scheme == app::ColourScheme::dark ? "dark " : "light ")
                                 << button->text().toStdString();
        }
    }
}

TEST(Theme, FollowsTheDesktopsScheme) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#2b2b2b"));
    QPalette light;
    light.setColor(QPalette::Window, QColor("#efefef"));
    EXPECT_EQ(app::desktop_colour_scheme(dark), app::ColourScheme::dark);
    EXPECT_EQ(app::desktop_colour_scheme(light), app::ColourScheme::light);
}

// The darkest or lightest pixel of a widget against its most common colour, its background.
double rendered_contrast(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    }
    const QColor background(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                return a.second < b.second;
                            })->first);
    double best = 1;
    for (const auto& [pixel, count] : counts) {
        best = std::max(best, app::contrast_ratio(QColor(pixel), background));
    }
    return best;
}

// Whatever the desktop's palette, every text the window shows reads against what is behind it:
// the theme's colours never mix with the desktop's (pale desktop text on the light background).
TEST_F(Layout, TextReadsInEitherThemeOnEitherDesktop) {
    const QPalette desktop = QApplication::palette();
    QPalette dark_desktop = desktop;
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        dark_desktop.setColor(role, QColor("#2b2b2b"));
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark_desktop.setColor(role, QColor("#eeeeee"));
    }
    h->root->resize(1024, 700);
    for (const bool dark_system : {true, false}) {
        QApplication::setPalette(dark_system ? dark_desktop : desktop);
        for (const auto scheme : {app::ColourScheme::light, app::ColourScheme::dark}) {
            app::apply_theme(h->root.get(), current_platform(), scheme);
            const std::string scene =
                std::string(dark_system ? "dark desktop, " : "light desktop, ") +
                (scheme == app::ColourScheme::dark ? "dark theme" : "light theme");
            for (int tab : {0, 1}) {
                h->notebook()->setCurrentIndex(tab);
                QApplication::processEvents();
                for (QWidget* widget : h->root->findChildren<QWidget*>()) {
                    auto* label = qobject_cast<QLabel*>(widget);
                    const bool text_widget = (label != nullptr && !label->text().isEmpty()) ||
                                             qobject_cast<QLineEdit*>(widget) ||
                                             qobject_cast<QPushButton*>(widget) ||
                                             qobject_cast<QComboBox*>(widget);
                    if (!widget->isVisible() || !text_widget) continue;
                    if (auto* entry = qobject_cast<QLineEdit*>(widget);
                        entry && entry->text().isEmpty()) {
                        continue;
                    }
                    EXPECT_GE(rendered_contrast(widget), 4.5)
                        << scene << ": " << widget->objectName().toStdString() << " \""
                        << widget->property("text").toString().toStdString() << "\"";
                }
            }
            if (dark_system) continue;
            // For a look: each theme at the window's first size and on a 1024 x 600 screen.
            const QString theme = scheme == app::ColourScheme::dark ? "dark" : "light";
            for (const auto& [size, name] : {std::pair{QSize(820, 680), QString("820x680")},
                                             std::pair{QSize(1020, 570), QString("1024x600")}}) {
                h->root->resize(size);
                for (int tab : {0, 1}) {
                    h->notebook()->setCurrentIndex(tab);
                    QApplication::processEvents();
                    save_screenshot(h->root.get(),
                                    QString("kestrova-%1-%2-%3")
                                        .arg(theme, name, tab == 0 ? "upload" : "tools"));
                }
            }
            h->root->resize(1024, 700);
        }
    }
    QApplication::setPalette(desktop);
    app::apply_theme(h->root.get(), current_platform(), app::ColourScheme::light);
}

// Focus shows as a ring in the theme's focus colour on every control that takes it, the accent
// buttons included, and nowhere else.
TEST_F(Layout, FocusIsVisibleOnEveryControl) {
    h->root->resize(1024, 700);
    h->root->activateWindow();
    QApplication::setActiveWindow(h->root.get());
    const QColor focus(app::theme_colour("focus"));
    const auto ring_pixels = [&](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == focus;
        }
        return count;
    };
    QPushButton* elsewhere = h->find<QPushButton>("validate_btn");
    int checked = 0;
    for (int tab : {0, 1}) {
        h->notebook()->setCurrentIndex(tab);
        QApplication::processEvents();
        for (QWidget* widget : h->root->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled() || !is_control(widget)) continue;
            if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
            QWidget* other = widget == elsewhere
                                 ? static_cast<QWidget*>(h->card().event_code_entry())
                                 : elsewhere;
            other->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            const int before = ring_pixels(widget);
            widget->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            ASSERT_TRUE(widget->hasFocus()) << widget->objectName().toStdString();
            const int after = ring_pixels(widget);
            const std::string name = widget->objectName().toStdString() + " \"" +
                                     widget->property("text").toString().toStdString() + "\"";
            EXPECT_EQ(before, 0) << name;
            EXPECT_GE(after, widget->width()) << name;
            ++checked;
        }
    }
    EXPECT_GE(checked, 12);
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

namespace kestrova::testing {
namespace {

// A status line longer than its two lines ends in "…" on the second, whether or not the text
// has blanks to break at; no line runs past the edge; a text that fits is shown whole.
TEST(ElidedLines, LongTextsEndInAnEllipsisWithinTheWidth) {
    const QFont font = app::theme_fonts().base;
    const QFontMetrics metrics(font);
    const int width = 300;
    const QString path = "/home/ana/Clients 2026/" + QString(40, u'x') + "/" + QString(60, u'y') +
                         "/" + QString(60, u'z') + "/IMG_0001.jpg";
    for (const QString& text :
         {QString("[17/25] FAIL — ") + path + ": HTTP 503 Service Unavailable", QString(400, u'w'),
          QString("word ").repeated(100)}) {
        const QStringList lines = app::elided_lines(text, font, width, 2, Qt::ElideRight);
        ASSERT_EQ(lines.size(), 2) << text.toStdString();
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        }
        EXPECT_TRUE(lines[1].endsWith(u'…')) << lines[1].toStdString();
    }
    EXPECT_EQ(app::elided_lines("Ready", font, width, 2, Qt::ElideRight), QStringList{"Ready"});
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

// An address in a message stands on its own line, whole: a word-wrapping label would otherwise
// break it at a hyphen and the photographer would copy half of it.
TEST(MessageBoxes, AddressesStandWholeOnTheirOwnLines) {
    const QString account =
        QStringLiteral("kestrova-drive-reader@my-project-123.iam.gserviceaccount.com");
    const struct {
        const char* label;
        QString text;
        QString shown;
    } cases[] = {
        {"mid-sentence", QStringLiteral("Share the folder with ") + account + " and try again.",
         QStringLiteral("Share the folder with\n") + account + "\nand try again."},
        {"ends the sentence", QStringLiteral("Share the folder with ") + account + ".",
         QStringLiteral("Share the folder with\n") + account + "."},
        {"starts a line", account + QStringLiteral(" has no access"),
         account + QStringLiteral("\nhas no access")},
        {"no address", QStringLiteral("Event code must be 8 digits."),
         QStringLiteral("Event code must be 8 digits.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(app::addresses_on_own_lines(c.text).text, c.shown);
    }

    auto box =
        app::message_box(nullptr, QMessageBox::Critical, QStringLiteral("Drive"), cases[0].text);
    box->show();
    QCoreApplication::processEvents();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(account));
    save_screenshot(box.get(), QStringLiteral("message-box-address"));
    box->close();
}

}  // namespace
}  // namespace kestrova::testing
