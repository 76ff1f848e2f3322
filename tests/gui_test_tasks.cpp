// The window's long jobs against the stand-in: upload from this PC, Drive scan and import,
// compression; their refusals, busy state, progress bar, cancel, failure and the final report.
#include <gtest/gtest.h>

// libvips (through glib) comes before Qt, whose "signals" keyword clashes with a glib member.
#include "support/images.h"

#include <QFocusEvent>
#include <QRegularExpression>

#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>

#include "app/confirmation_text.h"
#include "app/counts_text.h"
#include "app/run_report.h"
#include "settings/config.h"
#include "support/event_service.h"
#include "support/gui/window_harness.h"
#include "support/service_settings.h"
#include "support/temp_dir.h"
#include "uploader/transfer/transfer_meter.h"

namespace kestrova::testing {
namespace {

const std::string DRIVE_URL = "https://drive.google.com/drive/folders/shoot";
const QString ASSIGNED = "Assigned to \"Spring Gala\" as Ana Lima";
const QString BUSY = "A task is already running.";

// What the three task buttons show: Start upload, Compress folder, Cancel.
struct Buttons {
    bool upload, compress, cancel;
    bool operator==(const Buttons&) const = default;
};
void PrintTo(const Buttons& b, std::ostream* os) {
    *os << "{upload " << b.upload << ", compress " << b.compress << ", cancel " << b.cancel << "}";
}

// Everything a refused start must leave as it was.
struct Snapshot {
    QString log, status, label, count_line;
    Buttons buttons;
    int bar_min, bar_max, bar_value;
    bool busy;
    bool operator==(const Snapshot&) const = default;
};

class Tasks : public ::testing::Test {
  protected:
    Tasks() {
        service.seed_event("12345678", "Spring Gala", "original",
                           {{"ana@example.com", "Ana Lima"}});
        settings.point_at(service.base_url());
        for (const char* name : {"a.jpg", "sub/b.jpg", "sub/deeper/c.png"}) {
            const auto path = photos.path() / name;
            std::filesystem::create_directories(path.parent_path());
            write_bytes(path, encode_as(photo_image(64, 48, static_cast<int>(path.string().size())),
                                        path.extension().string()));
        }
        write_bytes(photos.path() / "notes.txt", "not a photo");
        write_bytes(drive.path() / "d1.jpg", jpeg_bytes(photo_image(80, 60, 7)));
        write_bytes(drive.path() / "Ceremony" / "d2.jpg", jpeg_bytes(photo_image(60, 80, 8)));
        service.map_drive_folder(DRIVE_URL, drive.path(), "svc@kestrova.test", "Wedding Shoot");
        h = std::make_unique<WindowHarness>(dir.path() / "upload_prefs.json");
        h->settle_connection_check();
    }

    void validate() { ASSERT_TRUE(h->validate("12345678", "ana@example.com", ASSIGNED)); }
    void choose(const std::filesystem::path& folder) {
        h->dialogs->folders.push_back(QString::fromStdString(folder.string()));
        h->click("choose_folder_btn");
        ASSERT_TRUE(h->counted());
    }
    // An upload the service answers slowly, so the window stays busy while the test acts.
    void start_slow_upload(const std::filesystem::path& folder, int delay_ms) {
        validate();
        choose(folder);
        service.set_delay_ms(delay_ms);
        h->press_start();
    }
    void scan() {
        h->pick_source("Google Drive");
        h->upload().photos().drive_url_entry()->setText(
            QString::fromStdString("  " + DRIVE_URL + " "));
        h->click("scan_btn");
        ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    }
    Buttons buttons() const {
        // The Tools tab's Cancel follows the busy state as the Upload tab's does.
        EXPECT_EQ(h->tools().compress_cancel_btn()->isEnabled(),
                  h->upload().cancel_btn()->isEnabled());
        return {h->upload().upload_btn()->isEnabled(), h->tools().compress_btn()->isEnabled(),
                h->upload().cancel_btn()->isEnabled()};
    }
    Snapshot snapshot() const {
        return {h->log(),
                h->status(),
                h->label(),
                h->upload().photos().file_count_label()->text(),
                buttons(),
                h->tasks().progress()->minimum(),
                h->tasks().progress()->maximum(),
                h->tasks().progress()->value(),
                !h->idle()};
    }
    // The report as the dialog showed it must also close the log, after an empty line.
    void expect_report_in_log(const QString& report) const {
        EXPECT_TRUE(h->log().endsWith("\n\n" + report)) << h->log().toStdString();
    }

    SettingsScope settings;
    EventServiceStandIn service;
    TempDir dir, photos, drive, empty_folder;
    std::unique_ptr<WindowHarness> h;
};

TEST_F(Tasks, UploadFromThisPcEndsWithTheReport) {
    validate();
    choose(photos.path());
    const QString folder = QString::fromStdString(photos.path().string());
    EXPECT_EQ(h->dialogs->folder_titles, std::vector<QString>({"Select photo folder"}));
    EXPECT_EQ(h->upload().photos().folder_label()->text(), folder);
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), "3 image files found");
    EXPECT_EQ(h->log_lines().back(), "Selected folder: " + folder + " (3 images)");
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));

    std::vector<int> bar_values;
    QObject::connect(h->tasks().progress(), &QProgressBar::valueChanged,
                     [&](int value) { bar_values.push_back(value); });
    h->dialogs->shown.clear();
    h->press_start();
    ASSERT_EQ(h->dialogs->shown.size(), 1u);
    EXPECT_EQ(h->dialogs->shown[0],
              (ShownDialog{"question", "Start upload",
                           "Upload 3 photos to \"Spring Gala\"?\n\nOnly originals are uploaded. "
                           "The event admin will generate thumbnails and run search indexing "
                           "later."}));
    EXPECT_EQ(buttons(), (Buttons{false, false, true}));
    EXPECT_EQ(h->tasks().progress()->maximum(), 3);
    EXPECT_EQ(h->tasks().progress()->value(), 0);
    EXPECT_EQ(h->log_lines().back(),
              "Upload started — 3 photos from this PC (up to 2 photos at a time)");

    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
    EXPECT_EQ(h->tasks().progress()->value(), 3);
    EXPECT_EQ(bar_values.back(), 3);
    EXPECT_TRUE(std::find(bar_values.begin(), bar_values.end(), 1) != bar_values.end());
    EXPECT_EQ(h->log().count(
                  QRegularExpression(R"(^\[\d/3\] OK — )", QRegularExpression::MultilineOption)),
              3);
    EXPECT_TRUE(QRegularExpression(R"(^Finished — 3 uploaded, 0 failed in (\d+m )?\d+s$)")
                    .match(h->status())
                    .hasMatch())
        << h->status().toStdString();
    ASSERT_EQ(h->dialogs->shown.size(), 2u);
    const ShownDialog& done = h->dialogs->shown[1];
    EXPECT_EQ(done.kind, "info");
    EXPECT_EQ(done.title, "Upload complete");
    QString report = done.text;
    report.replace(QRegularExpression(R"(Duration: \d+s)"), "Duration: Ns");
    EXPECT_EQ(report, "Upload summary\n  Event: Spring Gala\n  Photographer: Ana Lima\n  Folder: " +
                          folder +
                          "\n  Total files: 3\n  Uploaded: 3\n  Skipped (already uploaded): 0\n"
                          "  Failed: 0\n  Duration: Ns\nThumbnails and search indexing are done "
                          "later by the event admin.");
    expect_report_in_log(done.text);
    EXPECT_EQ(service.uploads("12345678", "ana@example.com").size(), 3u);
    // Nothing else changed: the same upload can start again, and then has nothing new to send.
    EXPECT_EQ(h->upload().photos().state().folder_path, photos.path());
    EXPECT_FALSE(h->card().state().validation.is_null());
    h->press_start();
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(h->status(), "Finished — nothing new: 3 already delivered");
    EXPECT_EQ(h->dialogs->shown.back().title, "Upload complete");

    // A new validation starts the bar afresh rather than showing the last run as full.
    EXPECT_EQ(h->tasks().progress()->value(), 3);
    h->card().email_entry()->setText(" ana@example.com");
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return !h->card().state().validation.is_null(); }));
    EXPECT_EQ(h->tasks().progress()->value(), 0);
}

// A card of thousands of photos is counted off the UI thread: the choice returns at once with
// "Counting…", only the newest choice's count is shown, and a count never overwrites the Drive
// row's line.
TEST_F(Tasks, ALargeFolderIsCountedWithoutHoldingTheWindow) {
    TempDir card, other;
    constexpr int COUNT = 3000;
    for (int i = 0; i < COUNT; ++i) {
        const auto path = card.path() / ("DCIM/" + std::to_string(100 + i / 500)) /
                          ("IMG_" + std::to_string(i) + ".JPG");
        std::filesystem::create_directories(path.parent_path());
        write_bytes(path, "");
    }
    write_bytes(other.path() / "one.jpg", "");
    validate();
    const QString card_folder = QString::fromStdString(card.path().string());
    const QString other_folder = QString::fromStdString(other.path().string());
    const int log_lines = static_cast<int>(h->log_lines().size());

    h->dialogs->folders.push_back(card_folder);
    h->click("choose_folder_btn");
    // The answer can only come through the event loop, which has not run since the click.
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), "Counting…");
    EXPECT_TRUE(h->upload().photos().counting());
    EXPECT_TRUE(h->upload().upload_btn()->isEnabled());
    h->dialogs->folders.push_back(other_folder);
    h->click("choose_folder_btn");
    ASSERT_TRUE(h->counted());
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), "1 image file found");
    // Every count has ended and posted what it found; the first folder's must not show.
    ASSERT_TRUE(wait_until([&] { return h->channel->threads_alive() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(h->log_lines().mid(log_lines),
              QStringList({"Selected folder: " + other_folder + " (1 images)"}));

    h->dialogs->folders.push_back(card_folder);
    h->click("choose_folder_btn");
    ASSERT_TRUE(h->counted());
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), "3000 image files found");
    EXPECT_EQ(h->log_lines().back(), "Selected folder: " + card_folder + " (3000 images)");

    // Start upload lists the card off the UI thread too: the question comes once it is listed,
    // and Start waits meanwhile.
    h->dialogs->shown.clear();
    h->dialogs->answers = {false};
    h->click("upload_btn");
    EXPECT_TRUE(h->upload().run().planning());
    EXPECT_TRUE(h->dialogs->shown.empty());
    EXPECT_FALSE(h->upload().upload_btn()->isEnabled());
    ASSERT_TRUE(h->planned());
    ASSERT_EQ(h->dialogs->shown.size(), 1u);
    EXPECT_TRUE(h->dialogs->shown[0].text.startsWith("Upload 3000 photos to \"Spring Gala\"?"))
        << h->dialogs->shown[0].text.toStdString();
    EXPECT_TRUE(h->upload().upload_btn()->isEnabled());
    EXPECT_TRUE(h->idle());

    h->pick_source("This PC");  // a recount
    h->pick_source("Google Drive");
    ASSERT_TRUE(h->counted());
    EXPECT_EQ(h->upload().photos().file_count_label()->text(),
              "Paste a Google Drive folder URL and scan it first.");
}

TEST_F(Tasks, RefusedUploadStartsChangeNothingElse) {
    const auto refused = [&](const char* why, const QString& title, const QString& text) {
        const Snapshot before = snapshot();
        h->dialogs->shown.clear();
        h->start_upload();
        EXPECT_EQ(h->dialogs->shown, std::vector<ShownDialog>({{"warning", title, text}})) << why;
        EXPECT_TRUE(snapshot() == before) << why;
    };
    refused("no assignment", "Upload",
            "Enter your 8-digit event code and full email, then validate your assignment.");
    validate();
    refused("no folder", "Upload", "Choose a photo folder first.");
    choose(empty_folder.path());
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), "0 image files found");
    EXPECT_TRUE(h->upload().upload_btn()->isEnabled());  // a chosen folder is enough for the button
    refused("empty folder", "Upload", "No image files found in the selected folder.");
    h->pick_source("Google Drive");
    refused("no scan", "Upload", "Scan a Google Drive folder first.");

    // Answering No leaves everything as it was.
    h->pick_source("This PC");
    choose(photos.path());
    h->dialogs->answers = {false};
    const Snapshot before = snapshot();
    h->dialogs->shown.clear();
    h->start_upload();
    ASSERT_EQ(h->dialogs->shown.size(), 1u);
    EXPECT_EQ(h->dialogs->shown[0].kind, "question");
    EXPECT_TRUE(snapshot() == before);

    // With both fields complete but no assignment, a silent validation starts instead.
    h->card().email_entry()->setText("ana@example.com ");
    h->dialogs->shown.clear();
    h->start_upload();
    EXPECT_TRUE(h->dialogs->shown.empty());
    EXPECT_EQ(h->status(), "Validating assignment — click Start upload again when ready.");
    ASSERT_TRUE(wait_until([&] { return h->label() == ASSIGNED; }));
    EXPECT_TRUE(h->idle());
    EXPECT_TRUE(service.uploads("12345678", "ana@example.com").empty());
}

TEST_F(Tasks, DriveScanThenImportEndsWithTheReport) {
    validate();
    choose(photos.path());
    h->root->show();
    h->pick_source("Google Drive");
    EXPECT_EQ(h->upload().photos().file_count_label()->text(),
              "Paste a Google Drive folder URL and scan it first.");
    EXPECT_FALSE(h->upload().upload_btn()->isEnabled());
    EXPECT_TRUE(h->upload().photos().upload_local_frame()->isHidden());
    EXPECT_FALSE(h->upload().photos().upload_drive_frame()->isHidden());

    h->upload().photos().drive_url_entry()->setText(QString::fromStdString(" " + DRIVE_URL + " "));
    h->click("scan_btn");
    EXPECT_EQ(buttons(), (Buttons{false, false, true}));
    EXPECT_EQ(h->tasks().progress()->maximum(), 0);  // indeterminate
    EXPECT_EQ(h->status(), "Scanning Google Drive folder…");
    EXPECT_EQ(h->log_lines().back(), "Scanning Google Drive folder…");
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    const QString scanned =
        "Scanned Google Drive folder \"Wedding Shoot\": 2 images including subfolders. System "
        "account: svc@kestrova.test.";
    EXPECT_EQ(h->status(), scanned);
    EXPECT_EQ(h->log_lines().back(), scanned);
    const QString drive_line =
        "Google Drive \"Wedding Shoot\": 2 image files found (including subfolders)";
    // The account to share with stays in the Drive row, with a button that copies it, and is
    // there from the next start on, before any scan.
    EXPECT_EQ(h->upload().photos().account_label()->text(), "System account: svc@kestrova.test");
    EXPECT_TRUE(h->upload().photos().account_label()->isVisible());
    QApplication::clipboard()->clear();
    h->click("copy_account_btn");
    EXPECT_EQ(QApplication::clipboard()->text(), "svc@kestrova.test");
    {
        WindowHarness next(dir.path() / "upload_prefs.json");
        next.settle_connection_check();
        EXPECT_EQ(next.upload().photos().account_label()->text(),
                  "System account: svc@kestrova.test");
        EXPECT_FALSE(next.upload().photos().account_label()->parentWidget()->isHidden());
    }
    {
        TempDir fresh;
        WindowHarness first(fresh.path() / "upload_prefs.json");
        first.settle_connection_check();
        // Before any scan the row says how the address will come; there is nothing to copy.
        EXPECT_EQ(first.upload().photos().account_label()->text(),
                  "Scan once: the address to share with appears here");
        EXPECT_TRUE(first.find<QPushButton>("copy_account_btn")->isHidden());
    }
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), drive_line);
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
    EXPECT_GT(h->tasks().progress()->maximum(), 0);
    EXPECT_EQ(h->tasks().progress()->value(), 0);
    const auto sent = service.requests(SCAN_PATH);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ((*sent[0].json)["folder_url"], DRIVE_URL);

    // Switching back and forth keeps both the folder and the scan, with the shown row always
    // between the Source row and the count line.
    const auto between = [&](QWidget* row) {
        const int source_row =
            h->upload().photos().upload_source_combo()->mapTo(h->root.get(), QPoint()).y();
        const int count =
            h->upload().photos().file_count_label()->mapTo(h->root.get(), QPoint()).y();
        const int y = row->mapTo(h->root.get(), QPoint()).y();
        return source_row < y && y < count;
    };
    h->pick_source("This PC");
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), "Counting…");
    ASSERT_TRUE(h->counted());
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), "3 image files found");
    QApplication::processEvents();
    EXPECT_TRUE(between(h->upload().photos().upload_local_frame()));
    h->pick_source("Google Drive");
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), drive_line);
    QApplication::processEvents();
    EXPECT_TRUE(between(h->upload().photos().upload_drive_frame()));
    EXPECT_EQ(h->upload().photos().state().folder_path, photos.path());
    EXPECT_EQ(h->upload().photos().state().drive_images.size(), 2u);

    // Editing the assignment clears it but keeps the scan; a new validation offers it again.
    h->card().email_entry()->setText("ana@example.com ");
    EXPECT_FALSE(h->upload().upload_btn()->isEnabled());
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->label() == ASSIGNED; }));
    EXPECT_TRUE(h->upload().upload_btn()->isEnabled());

    // The bar runs once over downloads and uploads together, only ever forward.
    std::vector<int> bar_values;
    QObject::connect(h->tasks().progress(), &QProgressBar::valueChanged,
                     [&](int value) { bar_values.push_back(value); });
    h->dialogs->shown.clear();
    h->press_start();
    ASSERT_EQ(h->dialogs->shown.size(), 1u);
    EXPECT_EQ(h->dialogs->shown[0].text,
              "Import 2 Google Drive photos from \"Wedding Shoot\" to \"Spring Gala\"?\n\nPhotos "
              "are downloaded to this "
              "PC first, then uploaded with the normal fast uploader. Already-uploaded names are "
              "skipped. The event admin will generate thumbnails later.");
    EXPECT_EQ(h->tasks().progress()->maximum(), 4);  // two stages over two photos
    EXPECT_EQ(h->log_lines().back(),
              "Upload started — 2 photos from Google Drive \"Wedding Shoot\" (up to 2 photos at a "
              "time)");
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    ASSERT_EQ(h->dialogs->shown.size(), 2u);
    EXPECT_EQ(h->dialogs->shown[1].title, "Import complete");
    const QString report = h->dialogs->shown[1].text;
    EXPECT_TRUE(
        report.startsWith("Upload summary\n  Event: Spring Gala\n  Photographer: Ana Lima\n"
                          "  Folder: Google Drive \"Wedding Shoot\"\n  Total files: 2\n"
                          "  Uploaded: 2\n"))
        << report.toStdString();
    expect_report_in_log(report);
    EXPECT_TRUE(h->log().contains("] Downloaded "));
    EXPECT_EQ(h->tasks().progress()->value(), 4);
    EXPECT_EQ(h->tasks().progress()->maximum(), 4);
    EXPECT_TRUE(std::is_sorted(bar_values.begin(), bar_values.end()));
    EXPECT_TRUE(std::find(bar_values.begin(), bar_values.end(), 4) != bar_values.end());
    EXPECT_TRUE(std::find(bar_values.begin(), bar_values.end(), 2) != bar_values.end());
    EXPECT_EQ(service.uploads("12345678", "ana@example.com").size(), 2u);
}

TEST_F(Tasks, TheConfirmationWarnsOfPhotosThatWillNotBeSent) {
    validate();
    const auto add_copy = [&](const std::filesystem::path& root, const char* from, const char* to) {
        std::filesystem::create_directories((root / to).parent_path());
        std::filesystem::copy_file(root / from, root / to);
    };
    const QString rest =
        "\n\nOnly originals are uploaded. The event admin will generate thumbnails and run "
        "search indexing later.";
    add_copy(photos.path(), "a.jpg", "x/a.jpg");
    choose(photos.path());
    h->dialogs->answers = {false};
    h->dialogs->shown.clear();
    h->press_start();
    ASSERT_EQ(h->dialogs->shown.size(), 1u);
    EXPECT_EQ(h->dialogs->shown[0].text,
              "Upload 3 photos to \"Spring Gala\"?\n1 photo shares a name with another photo "
              "and will not be sent." +
                  rest);

    // The run does what the question said: the first of each name goes, the others fail.
    add_copy(photos.path(), "a.jpg", "y/a.jpg");
    add_copy(photos.path(), "sub/b.jpg", "y/b.jpg");
    h->dialogs->shown.clear();
    h->press_start();
    ASSERT_GE(h->dialogs->shown.size(), 1u);
    EXPECT_EQ(h->dialogs->shown[0].text,
              "Upload 3 photos to \"Spring Gala\"?\n3 photos share a name with another photo "
              "and will not be sent." +
                  rest);
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    ASSERT_EQ(h->dialogs->shown.size(), 2u);
    const QString report = h->dialogs->shown[1].text;
    EXPECT_TRUE(report.contains("\n  Uploaded: 3\n")) << report.toStdString();
    EXPECT_TRUE(report.contains("\n  Failed: 3\n")) << report.toStdString();
    EXPECT_TRUE(
        report.contains("\n    - y/b.jpg: Another photo in this upload has the same name "
                        "(sub/b.jpg); the service keeps one photo per name. Rename this "
                        "one and upload again.\n"))
        << report.toStdString();
    EXPECT_EQ(service.uploads("12345678", "ana@example.com").size(), 3u);

    // The Drive import's question counts every entry it will refuse, by why, and the run
    // refuses just those; names a disk of Windows or macOS would refuse are no reason.
    add_copy(drive.path(), "d1.jpg", "Extra/d1.jpg");              // the same name
    add_copy(drive.path(), "Ceremony/d2.jpg", "Ceremony/D2.jpg");  // one file on Windows
    add_copy(drive.path(), "d1.jpg", "con.jpg");                   // names Windows does not allow
    add_copy(drive.path(), "d1.jpg", "Extra/nul.jpg");
    scan();
    h->dialogs->shown.clear();
    h->press_start();
    ASSERT_GE(h->dialogs->shown.size(), 1u);
    EXPECT_TRUE(h->dialogs->shown[0].text.startsWith(
        "Import 5 Google Drive photos from \"Wedding Shoot\" to \"Spring Gala\"?\n"
        "1 photo shares a name with another photo and will not be sent.\n\nPhotos are "
        "downloaded"))
        << h->dialogs->shown[0].text.toStdString();
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    ASSERT_EQ(h->dialogs->shown.size(), 2u);
    const QString import_report = h->dialogs->shown[1].text;
    EXPECT_TRUE(import_report.contains("\n  Uploaded: 5\n")) << import_report.toStdString();
    EXPECT_TRUE(import_report.contains("\n  Failed: 1\n")) << import_report.toStdString();
}

// The run sends the photos its confirmation counted: a photo added while the question is open
// waits for the next upload, as the folder is listed once, at Start.
TEST_F(Tasks, TheRunSendsThePhotosItsConfirmationCounted) {
    validate();
    choose(photos.path());
    h->dialogs->on_shown = [&](const ShownDialog& dialog) {
        if (dialog.kind == "question") {
            write_bytes(photos.path() / "late.jpg", jpeg_bytes(photo_image(32, 24, 9)));
        }
    };
    h->press_start();
    h->dialogs->on_shown = {};
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_TRUE(h->dialogs->shown.back().text.contains("\n  Total files: 3\n"))
        << h->dialogs->shown.back().text.toStdString();
    EXPECT_EQ(service.uploads("12345678", "ana@example.com").size(), 3u);

    h->dialogs->shown.clear();
    h->press_start();
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_TRUE(h->dialogs->shown[0].text.startsWith("Upload 1 photo (3 already delivered) to"));
    EXPECT_EQ(service.uploads("12345678", "ana@example.com").size(), 4u);
}

TEST_F(Tasks, ScanRefusalsCancelAndFailure) {
    const auto refused = [&](const ShownDialog& expected) {
        const Snapshot before = snapshot();
        h->dialogs->shown.clear();
        h->upload().scan_drive_folder();
        EXPECT_EQ(h->dialogs->shown, std::vector<ShownDialog>({expected}));
        EXPECT_TRUE(snapshot() == before);
    };
    h->pick_source("Google Drive");
    refused({"warning", "Google Drive", "Validate your event code and email first."});
    h->card().event_code_entry()->setText("12345678");
    h->card().email_entry()->setText("ana@example.com");
    h->dialogs->shown.clear();
    h->upload().scan_drive_folder();
    EXPECT_TRUE(h->dialogs->shown.empty());
    EXPECT_EQ(h->status(), "Validating assignment — scan again when ready.");
    ASSERT_TRUE(wait_until([&] { return h->label() == ASSIGNED; }));
    EXPECT_TRUE(h->idle());
    EXPECT_TRUE(service.requests(SCAN_PATH).empty());
    h->upload().photos().drive_url_entry()->setText("   ");
    refused({"warning", "Google Drive", "Paste a Google Drive folder URL first."});

    scan();
    ASSERT_EQ(h->upload().photos().state().drive_images.size(), 2u);

    // Cancel during a scan: the answer is dropped and the earlier result stays.
    service.map_drive_folder(DRIVE_URL, empty_folder.path(), "", "Other");
    service.script(SCAN_PATH, {ScriptedAnswer::delayed(500)});
    h->click("scan_btn");
    h->click("cancel_btn");
    EXPECT_EQ(buttons(), (Buttons{false, false, true}));
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(h->status(), "Google Drive scan cancelled.");
    EXPECT_EQ(h->log_lines().back(), "Google Drive scan cancelled.");
    EXPECT_EQ(h->upload().photos().state().drive_images.size(), 2u);
    EXPECT_EQ(h->upload().photos().state().drive_folder_name, "Wedding Shoot");
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
    EXPECT_EQ(h->tasks().progress()->value(), 0);

    // A failed scan is a failed task, and the earlier result is gone: the count line says so
    // (also after switching away and back), and Start upload cannot import the old folder.
    service.script(SCAN_PATH, {ScriptedAnswer::detail(400, "Could not open that folder")});
    h->dialogs->shown.clear();
    h->click("scan_btn");
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(h->dialogs->shown, std::vector<ShownDialog>({{"error", "Google Drive scan failed",
                                                            "Could not open that folder"}}));
    EXPECT_EQ(h->status(), "Task failed");
    EXPECT_EQ(h->log_lines().back(), "ERROR: Could not open that folder");
    EXPECT_EQ(buttons(), (Buttons{false, false, false}));
    EXPECT_TRUE(h->upload().photos().state().drive_images.empty());
    const QString failed = "The Google Drive scan failed. Scan the folder again.";
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), failed);
    h->pick_source("This PC");
    h->pick_source("Google Drive");
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), failed);
    EXPECT_EQ(h->tasks().progress()->value(), 0);

    // An empty folder: the Drive text with 0, and no upload from it. Enter in the URL field
    // scans as the button does.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(h->upload().photos().drive_url_entry(), &enter);
    EXPECT_FALSE(h->idle());
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(h->status(),
              "Scanned Google Drive folder \"Other\": no image files found. System account: "
              "kestrova-drive@kestrova-demo.iam.gserviceaccount.com.");
    EXPECT_EQ(h->upload().photos().file_count_label()->text(),
              "Google Drive \"Other\": 0 image files found (including subfolders)");
    EXPECT_FALSE(h->upload().upload_btn()->isEnabled());

    // An answer without a folder name or an account: empty quotes and no account part.
    service.script(SCAN_PATH,
                   {ScriptedAnswer::raw(200, R"({"images": null})", "application/json")});
    h->click("scan_btn");
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(h->status(), "Scanned Google Drive folder \"\": no image files found.");
    EXPECT_TRUE(h->upload().photos().state().drive_images.empty());

    // Images that are not a list are a failed scan, not an empty folder.
    service.script(SCAN_PATH, {ScriptedAnswer::raw(200, R"({"images": "x"})", "application/json")});
    h->dialogs->shown.clear();
    h->click("scan_btn");
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(h->dialogs->shown,
              std::vector<ShownDialog>({{"error", "Google Drive scan failed",
                                         "The Drive scan's images are not a list: x"}}));
}

TEST_F(Tasks, CancelTwiceAndOtherStartsWhileBusy) {
    start_slow_upload(photos.path(), 400);
    ASSERT_FALSE(h->idle());

    // While busy: scan and compress are refused as busy, start upload says nothing, and a
    // validation still runs but leaves Start upload disabled until the end.
    h->dialogs->shown.clear();
    h->start_upload();
    h->upload().scan_drive_folder();
    h->tools().start_compress_folder();
    EXPECT_EQ(h->dialogs->shown,
              std::vector<ShownDialog>({{"info", "Busy", BUSY}, {"info", "Busy", BUSY}}));
    const auto validations = [&] { return service.requests(VALIDATE_PATH).size(); };
    const std::size_t asked = validations();
    h->card().email_entry()->setText("ana@example.com ");
    QFocusEvent focus_out(QEvent::FocusOut);
    QApplication::sendEvent(h->card().email_entry(), &focus_out);
    pump_for(200);
    EXPECT_EQ(validations(), asked);  // automatic validation waits while a task runs
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->label() == ASSIGNED; }));
    EXPECT_EQ(buttons(), (Buttons{false, false, true}));

    h->click("cancel_btn");
    h->click("compress_cancel_btn");  // the Tools tab's Cancel stops any task too
    EXPECT_EQ(h->status(), "Cancellation requested…");
    EXPECT_EQ(h->log().count("Cancellation requested…"), 2);
    EXPECT_EQ(buttons(), (Buttons{false, false, true}));
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    ASSERT_EQ(h->dialogs->shown.size(), 3u);
    EXPECT_EQ(h->dialogs->shown[2].title, "Upload cancelled");
    EXPECT_TRUE(h->dialogs->shown[2].text.contains("  Status: Cancelled\n"));
    EXPECT_TRUE(h->status().startsWith("Cancelled — ")) << h->status().toStdString();
    // The bar stays where the run stopped: at the photos counted, short of those not sent.
    const QRegularExpressionMatch not_sent =
        QRegularExpression(QStringLiteral("  Not sent \\(cancelled\\): (\\d+)\n"))
            .match(h->dialogs->shown[2].text);
    ASSERT_TRUE(not_sent.hasMatch()) << h->dialogs->shown[2].text.toStdString();
    EXPECT_EQ(h->tasks().progress()->maximum(), 3);
    EXPECT_EQ(h->tasks().progress()->value(), 3 - not_sent.captured(1).toInt());
    EXPECT_EQ(buttons(), (Buttons{true, false, false}));
}

// 26 copies of one name: one is sent, 25 fail without a request, which is a cheap way to a report
// with a long list of failures.
TEST_F(Tasks, ARunWithFailuresSaysSoAndListsEveryFailure) {
    validate();
    TempDir clash;
    const std::string photo = jpeg_bytes(photo_image(32, 24, 5));
    for (int i = 0; i < 26; ++i)
        write_bytes(clash.path() / ("cam" + std::to_string(i)) / "a.jpg", photo);
    choose(clash.path());
    h->press_start();
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    ASSERT_EQ(h->dialogs->reports.size(), 1u);
    const app::RunReport& report = h->dialogs->reports[0];
    EXPECT_EQ(h->dialogs->shown.back().kind, "warning");
    EXPECT_EQ(report.title, "Upload finished with problems");
    ASSERT_EQ(report.failures.size(), 25);
    EXPECT_EQ(report.failures[0],
              "cam1/a.jpg: Another photo in this upload has the same name (cam0/a.jpg); the "
              "service keeps one photo per name. Rename this one and upload again.");
    // The report itself stays as it was: the first twenty and a count; the dialog's overview is
    // the same without the list.
    EXPECT_TRUE(report.text.contains("\n    ... and 5 more\n")) << report.text.toStdString();
    expect_report_in_log(report.text);
    EXPECT_FALSE(report.overview.contains("Failures:"));
    EXPECT_TRUE(report.overview.contains("\n  Failed: 25\n"));

    // A compression's report: complete only when nothing failed and nothing was cancelled.
    const struct {
        folder_compress::CompressSummary summary;
        const char* title;
        const char* kind;
    } compressions[] = {
        {{3, 3, 0, 1.0, false}, "Compress complete", "info"},
        {{3, 2, 1, 1.0, false}, "Compress finished with problems", "warning"},
        {{3, 1, 0, 1.0, true}, "Compress cancelled", "info"},
        {{3, 0, 1, 1.0, true}, "Compress cancelled", "warning"},
    };
    for (const auto& c : compressions) {
        h->on_compress_complete(c.summary, "Compressed …");
        EXPECT_EQ(h->dialogs->shown.back().title, c.title);
        EXPECT_EQ(h->dialogs->shown.back().kind, c.kind) << c.title;
    }
}

TEST_F(Tasks, ClosingWhileATaskRunsAsksFirst) {
    h->root->show();
    h->root->close();  // idle: closes without a question
    EXPECT_TRUE(h->dialogs->shown.empty());
    EXPECT_FALSE(h->root->isVisible());

    h->root->show();
    start_slow_upload(photos.path(), 400);
    ASSERT_FALSE(h->idle());
    h->dialogs->shown.clear();
    h->dialogs->answers = {false};
    h->root->close();
    EXPECT_EQ(h->dialogs->shown,
              std::vector<ShownDialog>({{"question", "Close Kestrova",
                                         "An upload is still running. Stop it and close?"}}));
    EXPECT_EQ(h->dialogs->default_answers.back(), app::Dialogs::DefaultAnswer::no);
    EXPECT_TRUE(h->root->isVisible());
    ASSERT_FALSE(h->idle());

    h->dialogs->answers = {true};
    h->root->close();
    EXPECT_FALSE(h->root->isVisible());
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(h->dialogs->shown.back().title, "Upload cancelled");
}

// Sets an environment variable for the scope of a test, putting the old value back after it.
class EnvScope {
  public:
    EnvScope(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~EnvScope() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST_F(Tasks, FolderDialogsOpenWhereTheirLastChoiceWas) {
    TempDir home;
    std::filesystem::create_directory(home.path() / "Pictures");
    EnvScope home_scope("HOME", QByteArray::fromStdString(home.path().string()));
    EnvScope config_scope("XDG_CONFIG_HOME", QByteArray());
    const QString pictures = QString::fromStdString((home.path() / "Pictures").string());
    const QString chosen = QString::fromStdString(photos.path().string());

    choose(photos.path());  // nothing remembered: the Pictures folder
    h->dialogs->folders = {std::nullopt};
    h->click("choose_folder_btn");
    h->dialogs->folders = {std::nullopt};
    h->click("compress_source_btn");  // each chooser remembers its own
    EXPECT_EQ(h->dialogs->start_folders, std::vector<QString>({pictures, chosen, pictures}));

    // Kept beside the preferences file in a file of its own, for the next start.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "folder_dialogs.json"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "upload_prefs.json"));
    h = std::make_unique<WindowHarness>(dir.path() / "upload_prefs.json");
    h->click("choose_folder_btn");
    EXPECT_EQ(h->dialogs->start_folders.back(), chosen);

    // A remembered folder that is gone, without a Pictures folder either: the home folder.
    std::filesystem::remove(home.path() / "Pictures");
    TempDir gone;
    h->dialogs->folders = {QString::fromStdString(gone.path().string())};
    h->click("compress_target_btn");
    std::filesystem::remove_all(gone.path());
    h->click("compress_target_btn");
    EXPECT_EQ(h->dialogs->start_folders.back(), QString::fromStdString(home.path().string()));
}

// Records what the window asks of the keep-awake interface.
struct RecordingKeepAwake : app::KeepAwake {
    QStringList calls;
    void hold(const QString& why) override { calls << "hold: " + why; }
    void release() override { calls << "release"; }
};

TEST_F(Tasks, LongRunsKeepTheComputerAwakeUntilTheyEnd) {
    auto keep_awake = std::make_shared<RecordingKeepAwake>();
    h = std::make_unique<WindowHarness>(dir.path() / "upload_prefs.json", current_platform(),
                                        WindowHarness::NO_DELAY,
                                        [&](app::AppOptions& o) { o.keep_awake = keep_awake; });
    h->settle_connection_check();
    validate();
    choose(photos.path());
    h->press_start();
    EXPECT_EQ(keep_awake->calls, QStringList({"hold: Upload running"}));
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(keep_awake->calls, QStringList({"hold: Upload running", "release"}));

    // A scan is short: it keeps nothing awake.
    keep_awake->calls.clear();
    scan();
    EXPECT_TRUE(keep_awake->calls.isEmpty());

    TempDir target;
    h->dialogs->folders = {QString::fromStdString(photos.path().string()),
                           QString::fromStdString(target.path().string())};
    h->click("compress_source_btn");
    h->click("compress_target_btn");
    h->click("compress_btn");
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(keep_awake->calls, QStringList({"hold: Compression running", "release"}));
}

// Each answer comes a second late, so no photo can start before the test has pressed Pause: the
// run then cannot end until Resume, whatever the machine's speed.
TEST_F(Tasks, PauseHoldsThePhotosStillToSendAndLetsTheComputerSleep) {
    auto keep_awake = std::make_shared<RecordingKeepAwake>();
    h = std::make_unique<WindowHarness>(dir.path() / "upload_prefs.json", current_platform(),
                                        WindowHarness::NO_DELAY,
                                        [&](app::AppOptions& o) { o.keep_awake = keep_awake; });
    h->settle_connection_check();
    EXPECT_FALSE(h->upload().pause_btn()->isEnabled());
    start_slow_upload(photos.path(), 1000);
    ASSERT_TRUE(h->upload().pause_btn()->isEnabled());

    app::RunStrip& strip = h->tasks().strip();
    EXPECT_EQ(strip.state_label()->text(), "Sending");
    // A hold: the figures give way to the reason, until the network is back.
    ProgressEvent waiting = progress_message("Waiting for the network — 3 photos still to send.");
    waiting.network = NetworkNews::waiting;
    h->on_progress(waiting);
    EXPECT_EQ(strip.state_label()->text(), "Waiting for the network — 3 photos still to send");
    EXPECT_TRUE(strip.rate_label()->isHidden());
    h->show_rate();
    EXPECT_TRUE(strip.rate_label()->isHidden());
    ProgressEvent back = progress_message("Network back after 3 s — going on");
    back.network = NetworkNews::back;
    h->on_progress(back);
    EXPECT_EQ(strip.state_label()->text(), "Sending");

    h->click("pause_btn");
    EXPECT_EQ(h->upload().pause_btn()->text(), "Resume");
    EXPECT_EQ(h->status(), "Paused — 3 photos still to send");
    EXPECT_EQ(strip.state_label()->text(), "Paused — 3 photos still to send");
    EXPECT_TRUE(strip.rate_label()->isHidden());
    EXPECT_EQ(keep_awake->calls, QStringList({"hold: Upload running", "release"}));
    // A photo that was already on its way when Pause came still arrives: its line is logged, and
    // the status line keeps saying the run is paused.
    h->on_progress(upload_line(1, 3, "a.jpg", {.state = PhotoState::delivered}, {.uploaded = 1}));
    EXPECT_TRUE(h->log().endsWith("[1/3] OK — a.jpg (1 uploaded, 0 failed, 0 skipped)"));
    EXPECT_EQ(h->status(), "Paused — 3 photos still to send");
    EXPECT_EQ(strip.count_label()->text(), "1 of 3");
    pump_for(2500);
    EXPECT_FALSE(h->idle());
    EXPECT_TRUE(service.requests(UPLOAD_PATH).empty());

    h->click("pause_btn");
    EXPECT_EQ(h->upload().pause_btn()->text(), "Pause");
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(service.uploads("12345678", "ana@example.com").size(), 3u);
    EXPECT_EQ(keep_awake->calls,
              QStringList({"hold: Upload running", "release", "hold: Upload running", "release"}));
    EXPECT_FALSE(h->upload().pause_btn()->isEnabled());
}

TEST_F(Tasks, OnAMeteredConnectionTheConfirmationSaysHowMuchWillBeSent) {
    h = std::make_unique<WindowHarness>(
        dir.path() / "upload_prefs.json", current_platform(), WindowHarness::NO_DELAY,
        [](app::AppOptions& o) { o.connection_metered = [] { return true; }; });
    h->settle_connection_check();
    validate();
    choose(photos.path());
    h->dialogs->answers = {false};
    h->press_start();
    ASSERT_FALSE(h->dialogs->shown.empty());
    const QString question = h->dialogs->shown.back().text;
    EXPECT_TRUE(question.contains(
        QRegularExpression("\\n\\nThis connection is metered \\(phone hotspot\\?\\): 3 photos, "
                           "[0-9.]+ [KM]?B to send\\.$")))
        << question.toStdString();
}

// The speed limit beside Start is kept for the next start in a file of its own.
TEST_F(Tasks, TheSpeedLimitChoiceIsRememberedBesideThePreferences) {
    QComboBox* combo = h->upload().speed_limit_combo();
    EXPECT_EQ(combo->currentText(), "No limit");
    combo->setCurrentIndex(combo->findText("5 MB/s"));
    h = std::make_unique<WindowHarness>(dir.path() / "upload_prefs.json");
    EXPECT_EQ(h->upload().speed_limit_combo()->currentText(), "5 MB/s");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "upload_limit.json"));
}

TEST(RunRate, NothingAtFirstThenASmoothedRateAndTimeLeft) {
    using namespace std::chrono_literals;
    using app::RunRate;
    const RunRate::Clock::time_point t0{};
    RunRate bytes(RunRate::Unit::bytes);
    bytes.sample(t0, 0, 0, 100'000'000, 0);
    bytes.sample(t0 + 1s, 2'000'000, 2'000'000, 100'000'000, 0);
    EXPECT_EQ(bytes.text(), "");  // the first seconds say nothing yet
    bytes.sample(t0 + 2s, 4'000'000, 4'000'000, 100'000'000, 2);
    EXPECT_EQ(bytes.text(), "1.9 MB/s");  // two photos and two seconds: no time left yet
    bytes.sample(t0 + 3s, 6'000'000, 6'000'000, 100'000'000, 3);
    EXPECT_EQ(bytes.text(), "1.9 MB/s · about 47s left");         // the third photo
    bytes.sample(t0 + 4s, 6'000'000, 6'000'000, 100'000'000, 3);  // a stalled second
    EXPECT_EQ(bytes.text(), "1.7 MB/s · about 47s left");         // the time left holds

    // Without photos, ten seconds bring the time left.
    RunRate slow(RunRate::Unit::bytes);
    for (int s = 0; s <= 10; ++s) {
        slow.sample(t0 + std::chrono::seconds(s), s * 1'000'000LL, s * 1'000'000LL, 100'000'000, 0);
        EXPECT_EQ(slow.text().contains("left"), s >= 10) << s;
    }

    RunRate images(RunRate::Unit::images);
    images.sample(t0, 0, 0, 10, 0);
    images.sample(t0 + 2s, 4, 4, 10, 4);
    EXPECT_EQ(images.text(), "2.0 images/s · about 3s left");
    images.sample(t0 + 4s, 10, 10, 10, 10);
    EXPECT_EQ(images.text(), "2.2 images/s");  // nothing left to wait for

    const struct {
        double seconds;
        const char* text;
    } left[] = {{0.2, "about 1s left"},
                {59.4, "about 59s left"},
                {89, "about 1m 29s left"},
                {7500, "about 125m 0s left"}};
    for (const auto& c : left) EXPECT_EQ(app::time_left_text(c.seconds), c.text);
}

// The time left grows only by the time of the work added, however the rate falls: a Drive
// import's total grows as its downloads finish.
TEST(RunRate, TimeLeftGrowsOnlyByTheWorkAdded) {
    using namespace std::chrono_literals;
    using app::RunRate;
    const RunRate::Clock::time_point t0{};
    RunRate run(RunRate::Unit::bytes);
    run.sample(t0, 0, 0, 50'000'000, 0);
    run.sample(t0 + 5s, 10'000'000, 10'000'000, 50'000'000, 5);
    ASSERT_EQ(run.text(), "1.9 MB/s · about 20s left");  // 1 MB is 1,048,576 bytes
    // Slower and slower: the estimate does not climb back.
    run.sample(t0 + 10s, 12'000'000, 12'000'000, 50'000'000, 6);
    EXPECT_EQ(run.text().section(" · ", 1), "about 20s left");
    // 10 MB more to do: at most its time at the current rate is added.
    run.sample(t0 + 11s, 13'000'000, 13'000'000, 60'000'000, 6);
    const QString left = run.text().section(" · ", 1);
    EXPECT_NE(left, "about 20s left");
    const int seconds = QRegularExpression(R"(about (\d+)s left)").match(left).captured(1).toInt();
    EXPECT_GT(seconds, 20);
    EXPECT_LT(seconds, 20 + 10);
}

// The time left of a capped event's run, with an injected clock: 24 MP photos over the cap go as
// about 1.6 MB, smaller ones as they are, one sender at 2 MB/s taking each photo as it is
// prepared. After 10 s the estimate is within 20% of the time really left, wherever the large
// photos stand in the run, and with an "original" event too.
TEST(RunRate, TimeLeftCountsTheBytesReallySent) {
    using namespace std::chrono_literals;
    constexpr long long MB = 1000000;
    constexpr long long CAP = 2 * 1048576;
    constexpr double LINK = 2.0 * MB;  // bytes per second
    struct Photo {
        long long original, sent;
    };
    const Photo large{15300000, 1600000}, small{1200000, 1200000}, kept{15300000, 15300000};
    const auto run_of = [&](const std::function<Photo(int)>& photo_at, int count) {
        std::vector<Photo> photos;
        for (int i = 0; i < count; ++i) photos.push_back(photo_at(i));
        return photos;
    };
    const struct {
        const char* name;
        long long cap;
        std::vector<Photo> photos;
    } runs[] = {
        {"large ones among the rest", CAP,
         run_of([&](int i) { return i % 4 == 1 ? large : small; }, 36)},
        {"large ones first", CAP, run_of([&](int i) { return i < 9 ? large : small; }, 36)},
        {"large ones last", CAP, run_of([&](int i) { return i >= 27 ? large : small; }, 36)},
        {"original event", 0, run_of([&](int i) { return i % 4 == 1 ? kept : small; }, 36)},
    };
    for (const auto& run : runs) {
        uploader::TransferMeter meter;
        meter.set_size_cap(run.cap);
        long long total_sent = 0;
        for (const Photo& photo : run.photos) {
            meter.expect_photo(photo.original);
            total_sent += photo.sent;
        }
        app::RunRate rate(app::RunRate::Unit::bytes);
        const app::RunRate::Clock::time_point t0{};
        const double run_seconds = static_cast<double>(total_sent) / LINK;
        std::size_t index = 0;
        long long sent_of_photo = 0;
        long long photos_done = 0;
        auto share = std::make_unique<uploader::TransferShare>(&meter, run.photos[0].original);
        share->prepared(run.photos[0].sent);
        int checked = 0;
        for (int tenth = 0; index < run.photos.size(); ++tenth) {
            // A tenth of a second of the link.
            long long budget = static_cast<long long>(LINK / 10);
            while (budget > 0 && index < run.photos.size()) {
                const Photo& photo = run.photos[index];
                const long long step = std::min(budget, photo.sent - sent_of_photo);
                sent_of_photo += step;
                budget -= step;
                share->report(step, sent_of_photo, photo.sent);
                if (sent_of_photo == photo.sent) {
                    share.reset();
                    ++photos_done;
                    sent_of_photo = 0;
                    if (++index < run.photos.size()) {
                        share = std::make_unique<uploader::TransferShare>(
                            &meter, run.photos[index].original);
                        share->prepared(run.photos[index].sent);
                    }
                }
            }
            if (tenth % 10 != 0) continue;
            const double now = tenth / 10.0;
            rate.sample(t0 + std::chrono::milliseconds(tenth * 100), meter.moved(), meter.done(),
                        meter.to_send(), photos_done);
            const double really_left = run_seconds - now;
            if (now < 10 || really_left < 3) continue;
            const std::optional<double> left = rate.left_seconds();
            ASSERT_TRUE(left) << run.name << " at " << now << " s";
            EXPECT_NEAR(*left, really_left, 0.2 * really_left) << run.name << " at " << now << " s";
            ++checked;
        }
        EXPECT_GT(checked, 0) << run.name;
    }
}

// Every count the window writes reads right for one and for many.
TEST(CountsText, ExactPluralsInTheWindowsTexts) {
    uploader::UploadSummary again;
    again.total_files = 1;
    again.uploaded = 1;
    const struct {
        QString text, one;
    } cases[] = {
        {app::photos_text({.to_send = 1}, "photo", "photos"), "1 photo"},
        {app::photos_text({.to_send = 2, .delivered = 1}, "photo", "photos"),
         "2 photos (1 already delivered)"},
        {app::run_started_line("Upload started", {.to_send = 1}, "this PC", 1),
         "Upload started — 1 photo from this PC (up to 1 photo at a time)"},
        {app::again_line(again, 1, 1),
         "1 sent again: 1 delivered, 0 failed; the folder: 1 of 1 "
         "delivered"},
        {app::count_text(1, "image file", "image files"), "1 image file"},
        {app::count_text(2, "image file", "image files"), "2 image files"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.one);
}

TEST(CountsText, PluralsAndDurations) {
    EXPECT_EQ(app::count_text(0, "photo", "photos"), "0 photos");
    EXPECT_EQ(app::count_text(1, "photo", "photos"), "1 photo");
    EXPECT_EQ(app::count_text(39, "photo", "photos"), "39 photos");
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{-1, "0s"},    {0, "0s"},         {59.9, "59s"},
                     {60, "1m 0s"}, {119.9, "1m 59s"}, {7500, "125m 0s"}};
    for (const auto& c : durations) EXPECT_EQ(app::duration_text(c.seconds), c.text) << c.seconds;
}

TEST_F(Tasks, RateBesideTheBarWhileAnUploadRuns) {
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::now();
    h = std::make_unique<WindowHarness>(dir.path() / "upload_prefs.json", current_platform(),
                                        WindowHarness::NO_DELAY,
                                        [&](app::AppOptions& o) { o.clock = [&] { return now; }; });
    h->settle_connection_check();
    start_slow_upload(photos.path(), 300);
    ASSERT_TRUE(wait_until([&] { return h->log().contains("[1/3] OK"); }));
    now += 3s;  // the time left may already be gone: the photos went up before their answers
    h->show_rate();
    EXPECT_TRUE(QRegularExpression(R"(^[\d.]+ (B|KB|MB)/s( · about (\d+m )?\d+s left)?$)")
                    .match(h->tasks().rate_label()->text())
                    .hasMatch())
        << h->tasks().rate_label()->text().toStdString();
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(h->tasks().rate_label()->text(), "");
}

// The bar reads an event's count, never its text: a message that reads like a counted line
// moves nothing.
TEST_F(Tasks, OnlyCountedEventsMoveTheBar) {
    const struct {
        ProgressEvent event;
        int bar;
    } cases[] = {
        {upload_line(5, 40, "a.jpg", {.state = PhotoState::delivered}, {.uploaded = 5}), 5},
        {progress_message("[no slash] text"), 5},
        {progress_message("[x/40] text"), 5},
        {progress_message("[30/40] OK — a.jpg (30 uploaded, 0 failed, 0 skipped)"), 5},
        {progress_message("Skipped a/b.jpg: broken"), 5},
        {photo_outcome("c.jpg", {.state = PhotoState::failed, .error = "unreadable"}), 5},
        {upload_line(12, 40, "b.jpg", {.state = PhotoState::failed, .error = "HTTP 500"},
                     {.uploaded = 4, .failed = 8}),
         12},
    };
    for (const auto& c : cases) {
        h->on_progress(c.event);
        const QString text = QString::fromStdString(c.event.text);
        EXPECT_EQ(h->status(), text);
        EXPECT_EQ(h->log_lines().back(), text);
        EXPECT_EQ(h->tasks().progress()->value(), c.bar) << c.event.text;
    }
}

// A photo's steps are no lines; a retry is a log line that leaves the status line saying how the
// run stands.
TEST_F(Tasks, RetriesAreLoggedAndStepsAreNoLines) {
    const ProgressEvent done =
        upload_line(1, 2, "a.jpg", {.state = PhotoState::delivered}, {.uploaded = 1});
    h->on_progress(done);
    const QStringList before = h->log_lines();
    h->on_progress(photo_step("b.jpg", PhotoState::preparing));
    h->on_progress(photo_step("b.jpg", PhotoState::sending));
    h->on_progress(retry_line("b.jpg", 2, "HTTP 503"));
    h->on_progress(photo_step("b.jpg", PhotoState::sending));
    EXPECT_EQ(h->status(), QString::fromStdString(done.text));
    EXPECT_EQ(h->log_lines(), QStringList(before) << "Retrying b.jpg in 2 s: HTTP 503");
    EXPECT_EQ(h->tasks().progress()->value(), 1);
}

TEST_F(Tasks, ABurstOfProgressLinesIsShownWholeAndInOrder) {
    std::vector<ProgressEvent> burst;
    QStringList lines;
    for (int i = 1; i <= 300; ++i) {
        burst.push_back(upload_line(i, 300, std::to_string(i) + ".jpg",
                                    {.state = PhotoState::delivered}, {.uploaded = i}));
        lines.push_back(QString::fromStdString(burst.back().text));
    }
    const auto post = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) h->post_progress(burst[i]);
    };
    // Another write to the log comes after every line that arrived before it.
    post(0, 150);
    h->append_log("Cancellation requested…");
    // Lines nobody else writes after are shown by the window's next frame.
    post(150, 300);
    ASSERT_TRUE(wait_until([&] { return h->status() == lines.back(); }));
    QStringList expected = lines.mid(0, 150);
    expected << "Cancellation requested…" << lines.mid(150);
    EXPECT_EQ(h->log_lines(), expected);
}

TEST_F(Tasks, CompressRefusalsThenARun) {
    h->notebook()->setCurrentIndex(1);
    // Until both folders are chosen the button is disabled; the command behind it still
    // refuses with a warning.
    const auto refused = [&](const QString& text) {
        const Snapshot before = snapshot();
        h->dialogs->shown.clear();
        if (h->tools().compress_btn()->isEnabled()) {
            h->click("compress_btn");
        } else {
            h->tools().start_compress_folder();
        }
        EXPECT_EQ(h->dialogs->shown, std::vector<ShownDialog>({{"warning", "Compress", text}}));
        EXPECT_TRUE(snapshot() == before);
    };
    EXPECT_FALSE(h->tools().compress_btn()->isEnabled());
    refused("Choose a source folder first.");
    TempDir target;
    h->dialogs->folders = {std::nullopt};  // closed without a choice
    h->click("compress_target_btn");
    EXPECT_EQ(h->tools().compress_target_label()->text(), "No folder selected");
    h->dialogs->folders = {QString::fromStdString(target.path().string())};
    h->click("compress_target_btn");
    EXPECT_FALSE(h->tools().compress_btn()->isEnabled());
    refused("Choose a source folder first.");
    h->dialogs->folders = {QString::fromStdString(empty_folder.path().string())};
    h->click("compress_source_btn");
    refused("No image files found in the source folder.");
    EXPECT_EQ(h->dialogs->folder_titles,
              std::vector<QString>(
                  {"Select target folder", "Select target folder", "Select source folder"}));

    h->dialogs->folders = {QString::fromStdString(photos.path().string())};
    h->click("compress_source_btn");
    h->tools().compress_quality_combo()->setCurrentText("3 MB");
    const QString target_text = QString::fromStdString(target.path().string());
    h->dialogs->answers = {false};
    {
        const Snapshot before = snapshot();
        h->dialogs->shown.clear();
        h->click("compress_btn");
        EXPECT_EQ(h->dialogs->shown,
                  std::vector<ShownDialog>(
                      {{"question", "Confirm compress",
                        "Compress 3 images to 3 MB and write to:\n" + target_text + "?"}}));
        EXPECT_TRUE(snapshot() == before);
    }

    h->dialogs->shown.clear();
    h->click("compress_btn");
    EXPECT_EQ(buttons(), (Buttons{false, false, true}));
    EXPECT_EQ(h->tasks().progress()->maximum(), 0);
    {
        // Busy before the first count: a block that travels, never a bar drawn full.
        QProgressBar* bar = h->tasks().progress();
        bar->resize(400, 12);
        const QImage image = bar->grab().toImage();
        const QColor highlight = bar->palette().color(QPalette::Highlight);
        int filled = 0;
        for (int x = 0; x < image.width(); ++x) {
            filled += image.pixelColor(x, image.height() / 2) == highlight;
        }
        EXPECT_GT(filled, image.width() / 10);
        EXPECT_LT(filled, image.width() / 2);
    }
    EXPECT_EQ(h->log_lines().back(), "Compress started — 3 files to 3 MB → " + target_text);
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    ASSERT_EQ(h->dialogs->shown.size(), 2u);
    const ShownDialog& done = h->dialogs->shown[1];
    EXPECT_EQ(done.title, "Compress complete");
    EXPECT_TRUE(
        QRegularExpression(R"(^Compressed 3 / 3 image\(s\) to 3MB in \d+s\.\nOutput folder: )" +
                           QRegularExpression::escape(target_text) +
                           R"(\nErrors: 0\nSizes: [\d.]+ K?B before, [\d.]+ K?B after, )"
                           R"([\d.]+ K?B (saved \(\d+%\)|larger)$)")
            .match(done.text)
            .hasMatch())
        << done.text.toStdString();
    EXPECT_EQ(h->status(), done.text.section('\n', 0, 0));
    expect_report_in_log(done.text);
    EXPECT_TRUE(h->log().contains("[1/3] "));
    EXPECT_EQ(buttons(), (Buttons{false, true, false}));
    EXPECT_GT(h->tasks().progress()->maximum(), 0);
    EXPECT_EQ(h->tasks().progress()->value(), 0);
    EXPECT_TRUE(std::filesystem::exists(target.path() / "sub" / "deeper"));
}

// Two workers, twenty photos and a slow service: once the window is gone, only the uploads that
// had already begun may reach the service, so a run that ignored the closing would overshoot the
// bound by many photos.
TEST_F(Tasks, ClosingTheWindowDuringAnUploadAbandonsIt) {
    config::Settings settings = config::settings();
    settings.upload_workers = 2;
    config::set_settings(settings);
    TempDir many;
    const int photo_count = 20;
    const std::string photo = jpeg_bytes(photo_image(32, 24, 3));
    for (int i = 0; i < photo_count; ++i) {
        write_bytes(many.path() / ("p" + std::to_string(i) + ".jpg"), photo);
    }
    const int delay_ms = 300;
    start_slow_upload(many.path(), delay_ms);
    ASSERT_TRUE(wait_until([&] { return service.requests(UPLOAD_PATH).size() >= 2; }));
    h->app.reset();  // the window goes away while both workers wait for the service
    // Each worker may have begun one more upload before it saw the closing.
    const std::size_t bound = service.requests(UPLOAD_PATH).size() + 2;
    ASSERT_LT(bound, static_cast<std::size_t>(photo_count));

    // Once every upload that reached the service has been answered, a run that ignored the
    // closing would send the next ones at once; give it a few answers' time to show itself.
    const auto all_answered = [&] {
        return service.uploads("12345678", "ana@example.com").size() ==
               service.requests(UPLOAD_PATH).size();
    };
    ASSERT_TRUE(wait_until(all_answered));
    pump_for(4 * delay_ms);
    EXPECT_LE(service.requests(UPLOAD_PATH).size(), bound);
    EXPECT_TRUE(all_answered());
}

}  // namespace
}  // namespace kestrova::testing
