// The window against the stand-in, photo by photo: a live run that keeps delivering what arrives
// until Stop, the list of every photo's state, and choosing folders by dropping them or from the
// event's recent ones.
#include <gtest/gtest.h>

// libvips (through glib) comes before Qt, whose "signals" keyword clashes with a glib member.
#include "support/camera_metadata.h"
#include "support/images.h"
#include "upload_fixture.h"

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTableView>
#include <QToolButton>

#include "app/photo_choice.h"
#include "app/photo_list.h"
#include "support/gui/window_harness.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using app::PhotoState;

// The assignment label's full text after validating CODE and EMAIL. Tests wait for it to know that
// the answer has arrived.
const QString ASSIGNED = "Assigned to \"Spring Gala\" as Ana Lima";

// Time that moves only when the test moves it. The watch's pauses wait a little real time for
// the test to reach their end; each started pause is counted, so the test can tell when the watch
// has seen the time it set.
class ManualTime {
  public:
    std::chrono::steady_clock::time_point now() {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // The deadline is taken from the manual clock, but the wait ends after 20 ms of real time at
    // the latest. With the clock at 10 s, sleep(0.5) waits for 10.5 s: an advance of 0.5 ends it
    // at once, and with no advance it returns early with the clock still at 10 s. So a watch can
    // keep looping, and be stopped, while the test leaves time alone.
    void sleep(double seconds) {
        std::unique_lock lock(mutex_);
        // Counted under the same lock that guards the clock, and before the wait, so pauses()
        // tells of pauses begun, not of pauses finished.
        ++pauses_;
        const auto until = now_ + to_duration(seconds);
        changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return now_ >= until; });
    }
    void advance(double seconds) {
        std::lock_guard lock(mutex_);
        now_ += to_duration(seconds);
        // Wakes a sleeper at once, which then checks its own deadline. Without this it would
        // notice only when its 20 ms ran out.
        changed_.notify_all();
    }
    long long pauses() {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

  private:
    static std::chrono::steady_clock::duration to_duration(double seconds) {
        // A duration in floating-point seconds does not convert to the clock's whole ticks
        // implicitly. The cast drops any fraction of a tick.
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point now_{};
    long long pauses_ = 0;
};

// With KESTROVA_SCREENSHOT_DIR set, the window is saved there as a PNG for a look.
void save_screenshot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // Not shown: the test desktop's screens would bound it, and a shown window may take the focus.
    window->resize(900, 1000);
    // A window that was never shown has not laid out its children for the new size, so the layout
    // is forced before the picture is taken.
    window->layout()->activate();
    pump_for(200);
    window->grab().save(dir + "/" + name + ".png");
}

// Keeps the text alone, as the tests here do not check titles.
struct RecordingNotifier : app::DesktopNotifier {
    QStringList shown;
    void notify(const QString&, const QString& text) override { shown << text; }
};

struct RecordingKeepAwake : app::KeepAwake {
    // Holds and releases share one list, so a comparison checks their order and pairing as well as
    // their number.
    QStringList calls;
    void hold(const QString& why) override { calls << "hold: " + why; }
    void release() override { calls << "release"; }
};

class PhotoRuns : public ::testing::Test {
  protected:
    // The event, the settings and the photos must be in place before the window opens, since it
    // checks its connection straight away.
    PhotoRuns() {
        service.seed_event(CODE, "Spring Gala", "original", {{EMAIL, "Ana Lima"}});
        settings.point_at(service.base_url());
        for (const char* name : {"a.jpg", "sub/b.jpg"}) {
            write_bytes(photos.path() / name, jpeg_bytes(photo_image(64, 48, 3)));
        }
        open_window();
    }

    // Also serves as a restart: the new window reads the same upload_prefs.json, while the
    // service, the clock and the recorders carry on from before.
    void open_window() {
        // The old window has to be gone before the new one is built. Assigning alone would
        // construct the new one first, and two windows would share the preferences file.
        h.reset();
        h = std::make_unique<WindowHarness>(dir.path() / "upload_prefs.json", current_platform(),
                                            WindowHarness::NO_DELAY, [&](app::AppOptions& o) {
                                                o.notifier = notifier;
                                                o.keep_awake = keep_awake;
                                                // Captures the shared pointer by value, so the clock
                                                // lives as long as any callback that may still read
                                                // it.
                                                o.clock = [time = time] { return time->now(); };
                                                o.live.sleeper = [time = time](double seconds) {
                                                    time->sleep(seconds);
                                                };
                                                // The same as the default of step(), so one step
                                                // brings the watch to its next look.
                                                o.live.look_interval_seconds = 0.5;
                                            });
        h->settle_connection_check();
    }
    // A failed ASSERT in this helper, as in choose(), leaves only the helper. The test's body goes
    // on after it.
    void validate() {
        ASSERT_TRUE(
            h->validate(QString::fromStdString(CODE), QString::fromStdString(EMAIL), ASSIGNED));
    }
    // The answer is queued before the click that asks for it, and the count is awaited, so a test
    // can start a run right after this returns.
    void choose(const fs::path& folder) {
        h->dialogs->folders.push_back(QString::fromStdString(folder.string()));
        h->click("choose_folder_btn");
        ASSERT_TRUE(h->counted());
    }
    // Moves the watch's time on and waits until the watch has looked at the new time: two pauses
    // begun after the step, the second of which surely follows a reading of the clock.
    void step(double seconds = 0.5) {
        // Read before the clock moves. If it is 7, the wait is for 9: a pause slipping in between
        // this line and the advance may be number 8, but number 9 then still follows a look at the
        // new time.
        const long long before = time->pauses();
        time->advance(seconds);
        wait_until([&] { return time->pauses() >= before + 2; });
    }
    // Gives up after 200 steps, which is 100 s of the watch's time. The condition is tried before
    // each step, so nothing moves if it already holds, and once more at the end for the result of
    // the last step.
    bool step_until(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) step();
        return done();
    }
    std::size_t stored() { return service.uploads(CODE, EMAIL).size(); }
    // Belongs to the current window. Tests call it afresh each time, as open_window() would leave
    // a kept reference dangling.
    const app::PhotoListModel& list() const { return h->upload().photo_list().model(); }
    // Each row as "name: state text".
    std::map<std::string, QString> rows() const {
        // Keyed and sorted by name, so comparisons do not depend on the order in which photos
        // reached the list.
        std::map<std::string, QString> shown;
        for (int row = 0; row < list().rowCount(); ++row) {
            shown[list().photo(row).name] =
                list().data(list().index(row, app::PhotoListModel::STATE_COLUMN)).toString();
        }
        return shown;
    }

    SettingsScope settings;
    EventServiceStandIn service;
    TempDir dir, photos;
    // This and the two recorders are shared with the window's options and outlive each window, so
    // their records run on across a restart.
    std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<RecordingKeepAwake> keep_awake = std::make_shared<RecordingKeepAwake>();
    // Declared last so that it is destroyed first, while the service and the folders it works with
    // still exist.
    std::unique_ptr<WindowHarness> h;
};

TEST_F(PhotoRuns, ALiveRunDeliversWhatArrivesUntilStop) {
    validate();
    choose(photos.path());
    // Set before Start: the confirmation's closing sentence and the Stop button checked below both
    // come from this choice.
    h->upload().photos().live_check()->setChecked(true);
    h->press_start();
    ASSERT_FALSE(h->dialogs->shown.empty());
    EXPECT_TRUE(h->dialogs->shown.back().text.endsWith(
        "\n\nNew photos in the folder are delivered as they arrive, until you press Stop."));
    ASSERT_FALSE(h->idle());
    EXPECT_EQ(h->upload().cancel_btn()->text(), "Stop");
    EXPECT_EQ(keep_awake->calls, QStringList({"hold: Upload running"}));
    // The two photos that were there at the start go first. Arrivals are tested only once these
    // are stored.
    ASSERT_TRUE(step_until([&] { return stored() == 2; }));

    // A photo in a new folder, then one written slowly in pieces: never sent before it is whole.
    write_bytes(photos.path() / "card2" / "c.jpg", jpeg_bytes(photo_image(64, 48, 4)));
    ASSERT_TRUE(step_until([&] { return stored() == 3; }));
    // The folder's count follows what the run finds.
    EXPECT_TRUE(wait_until(
        [&] { return h->upload().photos().file_count_label()->text() == "3 image files found"; }));
    const std::string slow = jpeg_bytes(photo_image(320, 240, 5));
    const fs::path slow_path = photos.path() / "card2" / "slow.jpg";
    // Rounding up gives four pieces at most. For 10003 bytes a piece is 2501, with starts at 0,
    // 2501, 5002 and 7503. Plain division would give 2500 and a fifth piece of 3 bytes.
    const std::size_t piece = slow.size() / 4 + 1;
    for (std::size_t at = 0; at < slow.size(); at += piece) {
        // The stream is a temporary, so it is closed and its bytes are on disk at the end of this
        // statement, before the watch looks. Append mode makes the file grow from piece to piece.
        std::ofstream(slow_path, std::ios::binary | std::ios::app) << slow.substr(at, piece);
        // Each piece stays as it is for two looks, but for less than the settle time.
        step();
        step();
    }
    ASSERT_TRUE(step_until([&] { return stored() == 4; }));
    int slow_requests = 0;
    for (const auto& request : service.requests(UPLOAD_PATH)) {
        for (const auto& part : request.parts) slow_requests += part.filename == "slow.jpg";
    }
    // The stored count alone would miss an earlier attempt with a partial file. The requests would
    // show it as a second one.
    EXPECT_EQ(slow_requests, 1);
    for (const StoredUpload& upload : service.uploads(CODE, EMAIL)) {
        if (upload.name == "slow.jpg") {
            // The hash is of the finished file, so a delivery cut short would not match.
            EXPECT_EQ(upload.sha256, sha256_of_file(slow_path));
        }
    }

    // The status line counts from the start and says how long ago the last photo came.
    ASSERT_TRUE(wait_until([&] { return list().on_its_way() == 0; }));
    time->advance(4);
    // Refreshes the line on demand, so the text is read at the moment just set.
    h->show_live_status();
    EXPECT_EQ(h->status(), "Live — 4 delivered, 0 sending, 0 failed · last photo 4 s ago");

    // A photo the service refuses is told to the desktop while the window is not in front.
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(400, "Rejected")});
    write_bytes(photos.path() / "card2" / "bad.jpg", jpeg_bytes(photo_image(64, 48, 6)));
    // Until the photo has a row, the map's operator gives an empty string, which does not start
    // with "Failed", so the stepping goes on.
    ASSERT_TRUE(step_until([&] { return rows()["card2/bad.jpg"].startsWith("Failed"); }));
    // Just one: the four deliveries before it must have raised no notification. ASSERT also guards
    // the access to the first entry.
    ASSERT_EQ(notifier->shown.size(), 1);
    EXPECT_TRUE(notifier->shown[0].startsWith("A photo was not delivered — card2/bad.jpg: "))
        << notifier->shown[0].toStdString();

    save_screenshot(h->root.get(), "kestrova-live-status");

    // The same button under its other caption: it reads "Stop" while the live run lasts and
    // "Cancel" again afterwards.
    h->click("cancel_btn");
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    EXPECT_EQ(h->upload().cancel_btn()->text(), "Cancel");
    EXPECT_EQ(keep_awake->calls, QStringList({"hold: Upload running", "release"}));
    ASSERT_EQ(h->dialogs->reports.size(), 1u);
    const app::RunReport& report = h->dialogs->reports[0];
    EXPECT_EQ(report.title, "Upload finished with problems");
    // The total takes in photos found after the start: two from the beginning, then c.jpg,
    // slow.jpg and bad.jpg. All but the last were uploaded.
    EXPECT_TRUE(report.text.contains("\n  Total files: 5\n  Uploaded: 4\n"))
        << report.text.toStdString();
    EXPECT_TRUE(report.failures.join('\n').startsWith("card2/bad.jpg: "))
        << report.failures.join('\n').toStdString();
    // The failed row is compared with itself, as its start was checked above. What this settles is
    // that there are exactly five rows and that the other four are delivered.
    EXPECT_EQ(rows(), (std::map<std::string, QString>{
                          {"a.jpg", "Delivered"},
                          {"sub/b.jpg", "Delivered"},
                          {"card2/c.jpg", "Delivered"},
                          {"card2/slow.jpg", "Delivered"},
                          {"card2/bad.jpg", rows()["card2/bad.jpg"]},
                      }));
    // Photos found after the start show their size sent too.
    for (int row = 0; row < list().rowCount(); ++row) {
        if (list().photo(row).state != PhotoState::delivered) continue;
        // The row's name is its path relative to the chosen folder, so joining the two finds the
        // file.
        EXPECT_EQ(list().photo(row).bytes_sent,
                  static_cast<long long>(fs::file_size(photos.path() / list().photo(row).name)))
            << list().photo(row).name;
    }
}

// The Photos card's names and picks: the confirmation counts what the filter leaves out and the
// card's own files that stay home, the run sends the picks under the chosen names, the list says
// which photo was turned upright, and the choices come back after a restart.
TEST_F(PhotoRuns, NamesAndPicksFromThePhotosCard) {
    TempDir shoot;
    CameraMetadata rated, sideways_rated;
    // Four photos against a filter of 3 and up: ratings 4 and 5 pass, DSC_5002.jpg has no rating
    // and is the "1 not picked", and the "._" file is the one left out as not a photo.
    rated.xmp = xmp_packet("4", "");
    sideways_rated.xmp = xmp_packet("5", "");
    sideways_rated.orientation = 6;
    write_bytes(shoot.path() / "CamA" / "DSC_5001.jpg",
                with_camera_metadata(jpeg_bytes(photo_image(64, 48, 1)), rated));
    // The same file name as in CamA on purpose. Only the folder put in front of it keeps the two
    // apart at the service.
    write_bytes(shoot.path() / "CamB" / "DSC_5001.jpg",
                with_camera_metadata(jpeg_bytes(photo_image(64, 48, 2)), sideways_rated));
    write_bytes(shoot.path() / "CamB" / "DSC_5002.jpg", jpeg_bytes(photo_image(64, 48, 3)));
    // The length has to be given: the literal begins with a zero byte, and without a length the
    // string would end there and be empty.
    write_bytes(shoot.path() / "CamB" / "._DSC_5001.jpg",
                std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(500, '\0'));
    validate();
    choose(shoot.path());
    const app::PhotoChoice& choice = h->upload().photos().choice();
    // Looks the entry up by its stored data, so the visible wording may change. Unknown data gives
    // index -1, which clears the selection.
    choice.names_combo()->setCurrentIndex(choice.names_combo()->findData("folder"));
    choice.send_combo()->setCurrentIndex(choice.send_combo()->findData("rating:3"));
    // Accepts the confirmation whose text is read below.
    h->dialogs->answers = {true};
    h->press_start();
    ASSERT_FALSE(h->dialogs->shown.empty());
    const QString question = h->dialogs->shown.back().text;
    EXPECT_TRUE(
        question.startsWith("Upload 2 photos (1 not picked) to \"Spring Gala\"?\n"
                            "Left out: 1 not a photo (macOS metadata).\n\n"))
        << question.toStdString();
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    std::set<std::string> names;
    for (const StoredUpload& upload : service.uploads(CODE, EMAIL)) names.insert(upload.name);
    EXPECT_EQ(names, (std::set<std::string>{"CamA_DSC_5001.jpg", "CamB_DSC_5001.jpg"}));
    // With at() a missing row throws and fails the test, where the map's operator would not even
    // compile on a const map but would quietly add an empty entry here.
    EXPECT_EQ(rows().at("CamB/DSC_5001.jpg"), "Delivered — turned upright");
    EXPECT_EQ(rows().at("CamA/DSC_5001.jpg"), "Delivered");

    // The same preferences file is read again, so the two choices below can only have come from
    // there.
    open_window();
    EXPECT_EQ(h->upload().photos().choice().names_combo()->currentData().toString(), "folder");
    EXPECT_EQ(h->upload().photos().choice().send_combo()->currentData().toString(), "rating:3");
}

TEST_F(PhotoRuns, TheListShowsEachPhotosStateAndFiltersTheFailedOnes) {
    // Makes a.jpg known to the service before the run, which is what turns its row into "Already
    // there".
    service.seed_uploaded(CODE, EMAIL, {"a.jpg"});
    const std::string photo = jpeg_bytes(photo_image(32, 24, 5));
    // The three c.jpg files have the same bytes too, yet the second and third fail: the clash goes
    // by name, not by content.
    write_bytes(photos.path() / "cam0" / "c.jpg", photo);
    write_bytes(photos.path() / "cam1" / "c.jpg", photo);
    write_bytes(photos.path() / "cam2" / "c.jpg", photo);
    validate();
    choose(photos.path());
    // The window itself is never shown here, so isVisible() would be false for every child.
    // isHidden() tells whether the widget was hidden itself.
    EXPECT_TRUE(h->upload().photo_list().widget()->isHidden());
    h->press_start();
    EXPECT_FALSE(h->upload().photo_list().widget()->isHidden());
    EXPECT_FALSE(h->upload().photo_list().send_failed_btn()->isEnabled());
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));

    // Both later photos name cam0/c.jpg, the one that took the name, and not each other.
    const QString clash =
        "Failed — Another photo in this upload has the same name (cam0/c.jpg); "
        "the service keeps one photo per name. Rename this one and upload again.";
    EXPECT_EQ(rows(), (std::map<std::string, QString>{{"a.jpg", "Already there"},
                                                      {"cam0/c.jpg", "Delivered"},
                                                      {"cam1/c.jpg", clash},
                                                      {"cam2/c.jpg", clash},
                                                      {"sub/b.jpg", "Delivered"}}));
    // The size sent of a delivered photo is the file's; other rows show none.
    for (int row = 0; row < list().rowCount(); ++row) {
        const QString size =
            list().data(list().index(row, app::PhotoListModel::SIZE_COLUMN)).toString();
        // Compares two truth values, so it fails both for a delivered row without a size and for
        // any other row with one.
        EXPECT_EQ(size.isEmpty(), list().photo(row).state != PhotoState::delivered)
            << list().photo(row).name;
        if (list().photo(row).state == PhotoState::delivered) {
            EXPECT_EQ(list().photo(row).bytes_sent,
                      static_cast<long long>(fs::file_size(list().photo(row).path)));
        }
    }

    QTableView* view = h->upload().photo_list().view();
    // Counts the rows the view offers, which is where the filter shows: 5, then 2 with failed ones
    // only, then 5 again.
    EXPECT_EQ(view->model()->rowCount(), 5);
    save_screenshot(h->root.get(), "kestrova-photo-list");
    h->upload().photo_list().failed_only_check()->setChecked(true);
    // ASSERT, since the two rows read next have to exist.
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "cam1/c.jpg");
    EXPECT_EQ(view->model()->index(1, 0).data().toString(), "cam2/c.jpg");
    EXPECT_TRUE(h->upload().photo_list().send_failed_btn()->isEnabled());
    save_screenshot(h->root.get(), "kestrova-photo-list-failed-only");
    h->upload().photo_list().failed_only_check()->setChecked(false);
    EXPECT_EQ(view->model()->rowCount(), 5);
}

// Each answer comes a second late, so Cancel lands before any photo's turn has come.
TEST_F(PhotoRuns, PhotosACancelledRunLeftAreListedAsNotSent) {
    // Six more besides the fixture's two, which makes the 8 that the sum below has to reach.
    for (int i = 0; i < 6; ++i) {
        write_bytes(photos.path() / ("more" + std::to_string(i) + ".jpg"),
                    jpeg_bytes(photo_image(32, 24, i)));
    }
    validate();
    choose(photos.path());
    service.set_delay_ms(1000);
    h->press_start();
    h->click("cancel_btn");
    ASSERT_TRUE(wait_until([&] { return h->idle(); }));
    int not_sent = 0;
    // How many were already under way when Cancel landed depends on timing, so each row may have
    // either ending, but no third one.
    for (const auto& [name, state] : rows()) {
        EXPECT_TRUE(state == "Delivered" || state == "Not sent: cancelled")
            << name << ": " << state.toStdString();
        not_sent += state == "Not sent: cancelled";
    }
    // Ties the list to the service: a photo that is shown as not sent but was stored, or that is
    // missing from both, breaks the sum.
    EXPECT_EQ(static_cast<std::size_t>(not_sent) + stored(), 8u);
    // Rules out the empty success in which every photo was delivered before Cancel took hold.
    EXPECT_GT(not_sent, 0);
    EXPECT_EQ(list().problems(), not_sent);
    EXPECT_TRUE(h->upload().photo_list().send_failed_btn()->isEnabled());
}

// Batches of events reach the view as one change and one insertion, however many rows they move.
TEST(PhotoListModel, ABatchIsAnnouncedOnceForTheChangedRowsAndOnceForTheNewOnes) {
    app::PhotoListModel model;
    std::vector<app::PhotoRow> rows;
    for (int i = 0; i < 1000; ++i) {
        app::PhotoRow row;
        row.name = "p" + std::to_string(i) + ".jpg";
        rows.push_back(std::move(row));
    }
    // Filled before the signals are connected, so that only what the batch causes is recorded.
    model.start(std::move(rows));
    std::vector<std::pair<int, int>> changed, inserted;  // first and last row of each signal
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         changed.emplace_back(first.row(), last.row());
                     });
    QObject::connect(
        &model, &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
    std::vector<ProgressEvent> batch;
    // Two events for each of ten photos, sending and then its end. Even numbers are delivered and
    // odd ones fail, which gives the 5 problems expected below.
    for (int i = 10; i < 20; ++i) {
        batch.push_back(photo_step("p" + std::to_string(i) + ".jpg", PhotoState::sending));
        batch.push_back(
            upload_line(i, 1000, "p" + std::to_string(i) + ".jpg",
                        i % 2 == 0 ? PhotoNews{.state = PhotoState::delivered}
                                   : PhotoNews{.state = PhotoState::failed, .error = "Rejected"},
                        {}));
    }
    // Names the model does not know yet become rows at the end: after rows 0 to 999 these two are
    // 1000 and 1001.
    batch.push_back(photo_step("new1.jpg", PhotoState::preparing));
    batch.push_back(photo_step("new2.jpg", PhotoState::sending));
    // Concerns no photo, so it must neither add a row nor widen the changed range.
    batch.push_back(progress_message("Checking already-uploaded photos"));
    model.take(batch);
    // Twenty events on rows 10 to 19 arrive as a single range. One signal for each event would
    // make this list twenty long.
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{10, 19}}));
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{1000, 1001}}));
    EXPECT_EQ(model.rowCount(), 1002);
    EXPECT_EQ(model.problems(), 5);
    // These are the two new photos, one preparing and one sending. The ten from before have all
    // ended.
    EXPECT_EQ(model.on_its_way(), 2);
    EXPECT_EQ(model.photo(1001).state, PhotoState::sending);
}

TEST_F(PhotoRuns, ADroppedFolderOrPhotoChoosesTheFolder) {
    // Plays a drag as Qt delivers it, entering first and then dropping, and reports success only
    // if the window accepted both.
    const auto drop = [&](const std::vector<QUrl>& urls) {
        auto* mime = new QMimeData;
        mime->setUrls(QList<QUrl>(urls.begin(), urls.end()));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h->root.get(), &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h->root.get(), &dropped);
        const bool accepted = enter.isAccepted() && dropped.isAccepted();
        // The events only borrow the data, so it is freed here, after both have been handled.
        delete mime;
        return accepted;
    };
    const auto local = [](const fs::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    };
    const QString sub = QString::fromStdString((photos.path() / "sub").string());

    EXPECT_TRUE(drop({local(photos.path())}));
    ASSERT_TRUE(h->counted());
    EXPECT_EQ(h->upload().photos().state().folder_path, photos.path());
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), "2 image files found");
    // A photo stands for its folder; a web address or a missing file is passed over.
    h->pick_source("Google Drive");
    // The first two are skipped, the third exists, and its parent "sub" becomes the folder.
    EXPECT_TRUE(drop({QUrl("https://example.com/x.jpg"), local(photos.path() / "gone.jpg"),
                      local(photos.path() / "sub" / "b.jpg")}));
    ASSERT_TRUE(h->counted());
    EXPECT_EQ(h->upload().photos().state().folder_path, photos.path() / "sub");
    // The drop also leaves the Google Drive source picked above, since a dropped folder is a local
    // one.
    EXPECT_EQ(h->upload().photos().upload_source_combo()->currentText(), "This PC");
    EXPECT_FALSE(h->upload().photos().upload_local_frame()->isHidden());
    EXPECT_EQ(h->upload().photos().folder_label()->text(), sub);
    EXPECT_EQ(h->log_lines().back(), "Selected folder: " + sub + " (1 images)");
    // With nothing usable in it the drop is refused, and the folder chosen before stays.
    EXPECT_FALSE(drop({QUrl("https://example.com/x.jpg")}));
    EXPECT_EQ(h->upload().photos().state().folder_path, photos.path() / "sub");
}

TEST_F(PhotoRuns, RecentFoldersAreKeptPerEventAndTheLastComesBackAfterARestart) {
    std::vector<fs::path> folders;
    // Held by pointer so that single folders can be removed from disk before the test ends.
    std::vector<std::unique_ptr<TempDir>> made;
    for (int i = 0; i < 7; ++i) {
        made.push_back(std::make_unique<TempDir>());
        folders.push_back(made.back()->path());
    }
    validate();
    // Choosing 1 to 6 and then 3 again gives 3, 6, 5, 4, 2 with the newest first. Folder 1 would
    // be the sixth and drops out, as the menu holds five.
    for (int i = 1; i < 7; ++i) choose(folders[i]);
    choose(folders[3]);  // chosen again: first, once
    const auto menu_items = [&] {
        QMenu* menu = h->upload().photos().recent_folders_menu();
        // Stands for opening the menu, so the entries read next are those a user would see at this
        // moment.
        emit menu->aboutToShow();
        QStringList items;
        for (QAction* action : menu->actions()) items << action->text();
        return items;
    };
    const auto q = [](const fs::path& path) { return QString::fromStdString(path.string()); };
    EXPECT_EQ(menu_items(), QStringList({q(folders[3]), q(folders[6]), q(folders[5]), q(folders[4]),
                                         q(folders[2])}));
    // Position 2 is folder 5. Picking it also moves it to the front, so the order is now 5, 3, 6,
    // 4, 2.
    h->upload().photos().recent_folders_menu()->actions()[2]->trigger();
    EXPECT_EQ(h->upload().photos().state().folder_path, folders[5]);

    // Another event has none of them.
    service.seed_event("87654321", "Autumn Ball", "original", {{EMAIL, "Ana Lima"}});
    h->card().event_code_entry()->setText("87654321");
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->label().contains("Autumn Ball"); }));
    h->card().event_code_entry()->setText(QString::fromStdString(CODE));
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->label() == ASSIGNED; }));
    // Only typed, not validated: the menu already follows the code in the entry, although the
    // other event was the last one assigned.
    h->card().event_code_entry()->setText("87654321");
    EXPECT_EQ(menu_items(), QStringList({"No recent folders for this event"}));
    h->card().event_code_entry()->setText(QString::fromStdString(CODE));
    h->click("validate_btn");
    ASSERT_TRUE(wait_until([&] { return h->label() == ASSIGNED; }));

    // After a restart the last folder is back; one that is gone is not, nor is a gone one offered.
    open_window();
    // No folder was chosen in this window, so a finished count shows that it took up the
    // remembered one by itself.
    ASSERT_TRUE(h->counted());
    EXPECT_EQ(h->upload().photos().state().folder_path, folders[5]);
    EXPECT_EQ(h->upload().photos().folder_label()->text(), q(folders[5]));
    EXPECT_EQ(h->upload().photos().file_count_label()->text(), "0 image files found");
    // Removes the last used folder and one further down the list, to cover both the one brought
    // back and the ones offered.
    made[5].reset();
    made[6].reset();
    open_window();
    EXPECT_FALSE(h->upload().photos().state().folder_path);
    EXPECT_EQ(h->upload().photos().folder_label()->text(), "No folder selected");
    // The order 5, 3, 6, 4, 2 without the two removed folders. The rest keep their places.
    EXPECT_EQ(menu_items(), QStringList({q(folders[3]), q(folders[4]), q(folders[2])}));
}

}  // namespace
}  // namespace kestrova::testing
