// The window's receipts against the stand-in: the report's "Open receipt" and "Send the failed
// ones again", and the offer to resume a delivery whose run was cut off.
#include <gtest/gtest.h>

// libvips (through glib) comes before Qt, whose "signals" keyword clashes with a glib member.
#include "support/images.h"

#include <QDialog>
#include <QTimer>

#include "settings/config.h"
#include "support/event_service.h"
#include "support/gui/window_harness.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/delivery.h"
#include "uploader/run/delivery_lock.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;

const std::string CODE = "12345678";
const std::string EMAIL = "ana@example.com";
const QString ASSIGNED = "Assigned to \"Spring Gala\" as Ana Lima";

class Receipts : public ::testing::Test {
  protected:
    Receipts() {
        service.seed_event(CODE, "Spring Gala", "original", {{EMAIL, "Ana Lima"}});
        settings.point_at(service.base_url());
        auto value = config::settings();
        value.upload_workers = 1;  // photos go in listing order, so a scripted answer hits IMG_1
        config::set_settings(value);
        for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "day2/IMG_3.jpg"}) {
            const fs::path path = photos.path() / name;
            fs::create_directories(path.parent_path());
            write_bytes(path,
                        jpeg_bytes(photo_image(64, 48, static_cast<int>(path.string().size()))));
        }
    }

    fs::path prefs() const { return dir.path() / "upload_prefs.json"; }
    fs::path reports() const { return dir.path() / "reports"; }

    std::set<std::string> stored() {
        std::set<std::string> names;
        for (const auto& upload : service.uploads(CODE, EMAIL)) names.insert(upload.name);
        return names;
    }

    void open_window() {
        h = std::make_unique<WindowHarness>(prefs());
        h->settle_connection_check();
    }
    void validate() {
        ASSERT_TRUE(
            h->validate(QString::fromStdString(CODE), QString::fromStdString(EMAIL), ASSIGNED));
    }

    SettingsScope settings;
    EventServiceStandIn service;
    TempDir dir, photos;
    std::unique_ptr<WindowHarness> h;
};

TEST_F(Receipts, ReportOpensTheReceiptAndSendsTheFailedOnesAgain) {
    open_window();
    validate();
    h->dialogs->folders.push_back(QString::fromStdString(photos.path().string()));
    h->click("choose_folder_btn");
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Not now")});
    h->press_start();
    ASSERT_TRUE(wait_until([&] { return h->dialogs->reports.size() == 1; }));
    EXPECT_EQ(stored(), (std::set<std::string>{"IMG_2.jpg", "IMG_3.jpg"}));

    const app::RunReport first = h->dialogs->reports[0];
    ASSERT_TRUE(first.open_receipt);
    first.open_receipt();
    ASSERT_EQ(h->opened.size(), 1u);
    EXPECT_EQ(h->opened[0].parent_path(), reports());
    const uploader::Receipt receipt = uploader::read_receipt(h->opened[0]);
    EXPECT_TRUE(receipt.head.finished);
    EXPECT_EQ(receipt.outcomes().size(), 3u);

    ASSERT_TRUE(first.send_failed_again);
    service.clear_log();
    first.send_failed_again();
    ASSERT_TRUE(wait_until([&] { return h->dialogs->reports.size() == 2 && h->idle(); }));
    // Exactly the one that failed went again, without a folder being chosen.
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 1u);
    EXPECT_EQ(stored(), (std::set<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));
    EXPECT_TRUE(h->log().contains("Sending again — 1 photo from this PC"))
        << h->log().toStdString();
    const app::RunReport& second = h->dialogs->reports[1];
    EXPECT_EQ(second.title, "Upload complete");
    EXPECT_TRUE(second.open_receipt);
    EXPECT_FALSE(second.send_failed_again);  // nothing failed this time
    EXPECT_EQ(h->dialogs->folder_titles.size(), 1u);
    // The list still shows the whole folder, each photo as it now stands, and the report says
    // where the folder is as well as what this run did.
    EXPECT_EQ(h->upload().photo_list().model().rowCount(), 3);
    EXPECT_EQ(h->upload().photo_list().model().on_the_service(), 3);
    EXPECT_TRUE(
        second.text.startsWith("1 sent again: 1 delivered, 0 failed; the folder: 3 of 3 "
                               "delivered\n\n"))
        << second.text.toStdString();

    // The slot the photo list's button calls: nothing failed in the last run.
    h->upload().run().send_failed_again();
    EXPECT_EQ(h->dialogs->shown.back().kind, "info");
    EXPECT_TRUE(h->dialogs->shown.back().text.startsWith("Nothing to send again"));
}

// A failed photo stands out and says in plain words what went wrong before the system's text; a
// damaged file is not sent again until it has changed, the others are.
TEST_F(Receipts, FailuresSpeakPlainlyAndADamagedFileWaitsUntilItChanges) {
    const fs::path broken = photos.path() / "IMG_0.jpg";
    write_bytes(broken, "not a photo at all");
    open_window();
    validate();
    h->dialogs->folders.push_back(QString::fromStdString(photos.path().string()));
    h->click("choose_folder_btn");
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Not now")});  // IMG_1 fails
    h->press_start();
    ASSERT_TRUE(wait_until([&] { return h->dialogs->reports.size() == 1 && h->idle(); }));
    const app::PhotoListModel& list = h->upload().photo_list().model();
    QStringList states;
    for (int row = 0; row < list.rowCount(); ++row) {
        const QModelIndex state = list.index(row, app::PhotoListModel::STATE_COLUMN);
        states << list.data(state).toString();
        // Problems in the theme's error colour, the rest in the text's own.
        EXPECT_EQ(list.data(state, Qt::ForegroundRole).isValid(), list.photo(row).is_problem())
            << list.photo(row).name;
    }
    EXPECT_EQ(states, QStringList({"Failed — The file is damaged or not a photo (incomplete or "
                                   "damaged — copy it again)",
                                   "Failed — The service turned it down (Not now)", "Delivered",
                                   "Delivered"}));
    // The log keeps the system's own words.
    EXPECT_TRUE(h->log().contains("FAIL — IMG_0.jpg: incomplete or damaged — copy it again"))
        << h->log().toStdString();

    ASSERT_TRUE(h->upload().photo_list().send_failed_btn()->isEnabled());
    h->dialogs->reports[0].send_failed_again();
    ASSERT_TRUE(wait_until([&] { return h->dialogs->reports.size() == 2 && h->idle(); }));
    EXPECT_EQ(stored(), (std::set<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));
    // Only the damaged file is left, as it was: nothing to offer.
    EXPECT_FALSE(h->dialogs->reports[1].send_failed_again);
    EXPECT_FALSE(h->upload().photo_list().send_failed_btn()->isEnabled());
    h->upload().run().send_failed_again();
    EXPECT_TRUE(h->dialogs->shown.back().text.startsWith(
        "Nothing to send again: the photos that failed are damaged"));

    // Copied again from the card, it goes.
    write_bytes(broken, jpeg_bytes(photo_image(64, 48, 9)));
    h->upload().run().send_failed_again();
    ASSERT_TRUE(wait_until([&] { return h->dialogs->reports.size() == 3 && h->idle(); }));
    EXPECT_EQ(stored(),
              (std::set<std::string>{"IMG_0.jpg", "IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));
}

// The list and "Send failed again" belong to the run of the current event and folder: another
// folder or another event clears them.
TEST_F(Receipts, AnotherFolderOrEventClearsTheListAndWhatItWouldSendAgain) {
    service.seed_event("87654321", "Autumn Ball", "original", {{EMAIL, "Ana Lima"}});
    open_window();
    validate();
    TempDir other;
    const auto run_with_a_failure = [&] {
        h->dialogs->folders.push_back(QString::fromStdString(photos.path().string()));
        h->click("choose_folder_btn");
        ASSERT_TRUE(h->counted());
        service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Not now")});
        const std::size_t reports = h->dialogs->reports.size();
        h->press_start();
        ASSERT_TRUE(wait_until([&] { return h->dialogs->reports.size() == reports + 1; }));
        ASSERT_TRUE(h->idle());
        EXPECT_EQ(h->upload().photo_list().model().rowCount(), 3);
        EXPECT_TRUE(h->upload().photo_list().send_failed_btn()->isEnabled());
    };
    const auto cleared = [&](const char* why) {
        EXPECT_EQ(h->upload().photo_list().model().rowCount(), 0) << why;
        EXPECT_TRUE(h->upload().photo_list().widget()->isHidden()) << why;
        EXPECT_FALSE(h->upload().photo_list().send_failed_btn()->isEnabled()) << why;
        h->upload().run().send_failed_again();
        EXPECT_EQ(h->dialogs->shown.back(),
                  (ShownDialog{"warning", "Send again", "No run has ended here yet."}))
            << why;
    };
    run_with_a_failure();
    // The same folder chosen again is the same job.
    h->dialogs->folders.push_back(QString::fromStdString(photos.path().string()));
    h->click("choose_folder_btn");
    EXPECT_EQ(h->upload().photo_list().model().rowCount(), 3);
    h->dialogs->folders.push_back(QString::fromStdString(other.path().string()));
    h->click("choose_folder_btn");
    cleared("another folder");

    run_with_a_failure();
    ASSERT_TRUE(h->validate("87654321", QString::fromStdString(EMAIL),
                            "Assigned to \"Autumn Ball\" as Ana Lima"));
    cleared("another event");
}

// A receipt of a run that did not finish: the next start offers to resume it, naming the folder
// and the event; Yes validates and sends what did not arrive; it is offered only once.
TEST_F(Receipts, InterruptedDeliveryIsOfferedOnceAndResumed) {
    service.seed_uploaded(CODE, EMAIL, {"IMG_1.jpg"});
    {
        const uploader::UploadPlan plan = uploader::plan_folder(photos.path());
        uploader::Delivery delivery =
            uploader::make_delivery(CODE, EMAIL,
                                    uploader::read_assignment({{"event_name", "Spring Gala"},
                                                               {"photographer_name", "Ana Lima"},
                                                               {"photo_quality", "original"}}));
        uploader::ReceiptWriter cut(reports(),
                                    uploader::receipt_head(delivery, plan.source, plan.folder));
    }
    open_window();
    ASSERT_TRUE(wait_until([&] { return h->dialogs->reports.size() == 1 && h->idle(); }));
    ASSERT_FALSE(h->dialogs->shown.empty());
    const ShownDialog& offer = h->dialogs->shown[0];
    EXPECT_EQ(offer.kind, "question");
    EXPECT_EQ(offer.title, "Resume delivery");
    EXPECT_TRUE(offer.text.contains(QString::fromStdString(photos.path().string())));
    EXPECT_TRUE(offer.text.contains("\"Spring Gala\" (event 12345678)"))
        << offer.text.toStdString();
    // The cut-off receipt lists none of the three as delivered.
    EXPECT_TRUE(offer.text.contains("3 photos were not sent before the run stopped."))
        << offer.text.toStdString();
    EXPECT_EQ(h->card().event_code(), QString::fromStdString(CODE));
    // Only what had not arrived was sent.
    EXPECT_EQ(stored(), (std::set<std::string>{"IMG_2.jpg", "IMG_3.jpg"}));
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 2u);

    // The resumed run finished; the cut-off receipt is not offered again.
    h.reset();
    open_window();
    pump_for(200);
    EXPECT_TRUE(h->dialogs->shown.empty());
}

TEST_F(Receipts, DecliningTheResumeOfferSendsNothingAndIsNotAskedAgain) {
    {
        const uploader::UploadPlan plan = uploader::plan_folder(photos.path());
        uploader::Delivery delivery = uploader::make_delivery(CODE, EMAIL, {});
        uploader::ReceiptWriter cut(reports(),
                                    uploader::receipt_head(delivery, plan.source, plan.folder));
    }
    h = std::make_unique<WindowHarness>(prefs());
    h->dialogs->answers.push_back(false);
    ASSERT_TRUE(wait_until([&] { return !h->dialogs->shown.empty(); }));
    h->settle_connection_check();
    EXPECT_EQ(h->dialogs->shown[0].title, "Resume delivery");
    pump_for(200);
    EXPECT_TRUE(h->idle());
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());

    h.reset();
    open_window();
    pump_for(200);
    EXPECT_TRUE(h->dialogs->shown.empty());
}

// The real report dialog: "Open receipt" opens it and leaves the dialog open; "Send the failed
// ones again" closes the dialog and only then starts; without them the buttons are not there.
// Another delivery of the event on this computer (a command-line watch): the window asks
// whether to wait; No starts nothing, Yes starts once the other one has let go.
TEST_F(Receipts, AnotherDeliveryOfTheEventIsWaitedForOrLeftAlone) {
    open_window();
    validate();
    h->dialogs->folders.push_back(QString::fromStdString(photos.path().string()));
    h->click("choose_folder_btn");
    std::optional<uploader::DeliveryLock> other =
        uploader::DeliveryLock::take(dir.path(), CODE, EMAIL, "kestrova-cli watch");
    const auto asked_to_wait = [&] {
        return std::count_if(
            h->dialogs->shown.begin(), h->dialogs->shown.end(), [](const ShownDialog& d) {
                return d.kind == "question" && d.text.startsWith(
                                                   "A delivery for this event is already running "
                                                   "(kestrova-cli watch, started ");
            });
    };

    h->dialogs->answers = {true, false};  // start: yes; wait: no
    h->press_start();
    EXPECT_EQ(asked_to_wait(), 1);
    pump_for(200);
    EXPECT_TRUE(h->idle());
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());

    h->dialogs->answers = {true, true};
    h->press_start();
    EXPECT_EQ(asked_to_wait(), 2);
    pump_for(300);
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());  // still waiting for the other one
    other.reset();
    ASSERT_TRUE(wait_until([&] { return h->dialogs->reports.size() == 1 && h->idle(); }));
    EXPECT_EQ(stored(), (std::set<std::string>{"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));
}

TEST(ReceiptReportDialog, ButtonsOpenTheReceiptAndSendAgainAfterClosing) {
    QWidget parent;
    app::QtDialogs dialogs(&parent);
    int opened = 0;
    bool dialog_open_when_sent = true;
    app::RunReport report{.title = "Upload finished with problems", .problems = true};
    report.overview = "Upload summary";
    report.failures = {"IMG_1.jpg: Not now"};
    report.open_receipt = [&] { ++opened; };
    report.receipt_path = "/home/ana/Kestrova/reports/receipt.csv";
    report.send_failed_again = [&] {
        dialog_open_when_sent = QApplication::activeModalWidget() != nullptr;
    };
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // With KESTROVA_SCREENSHOT_DIR set, the dialog is saved there for a look.
        if (const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            dialog->grab().save(dir + "/kestrova-report-receipt.png");
        }
        // OK is the one default button, whatever the desktop's style makes of the others.
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            EXPECT_EQ(button->isDefault(), button->text() == "&OK" || button->text() == "OK")
                << button->text().toStdString();
            EXPECT_EQ(button->autoDefault(), button->isDefault()) << button->text().toStdString();
        }
        // The receipt's path is there to read and copy, whatever opens it.
        auto* path = dialog->findChild<QLabel*>("receipt_path");
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->text(), "Receipt: /home/ana/Kestrova/reports/receipt.csv");
        EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByMouse);
        dialog->findChild<QPushButton*>("open_receipt_btn")->click();
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(dialog->isVisible());
        dialog->findChild<QPushButton*>("send_failed_again_btn")->click();
    });
    dialogs.report(report);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(dialog_open_when_sent);

    app::RunReport plain{.title = "Upload complete", .overview = "Upload summary"};
    bool without_buttons = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        without_buttons = dialog->findChild<QPushButton*>("open_receipt_btn") == nullptr &&
                          dialog->findChild<QPushButton*>("send_failed_again_btn") == nullptr;
        dialog->accept();
    });
    dialogs.report(plain);
    EXPECT_TRUE(without_buttons);
}

}  // namespace
}  // namespace kestrova::testing
