// ui-live: a live run in the window (offscreen) on a folder that receives, after the run started,
// a photo written slowly in pieces, as tethering software or a card copy writes it. Measures the
// time from the last piece written to the photo shown as delivered in the window's list, held
// against the settle time + 2 s. Usage:
//   bench_ui_live API_URL EVENT_CODE EMAIL FOLDER PHOTO PIECES PIECE_MS
// FOLDER should start empty; the photo arrives as FOLDER/card/slow.jpg.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/photo_list.h"
#include "app/photographer_desktop_app.h"
#include "app/theme.h"
#include "bench_dialogs.h"
#include "event_loop.h"
#include "settings/config.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Exit status 2 means wrong arguments or a photo that could not be read, 1 that the assignment,
// the start of the run or the delivery failed, and 0 that a time was measured.
int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s API_URL EVENT_CODE EMAIL FOLDER PHOTO PIECES PIECE_MS\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[4];
    std::ifstream source(argv[5], std::ios::binary);
    const std::string photo((std::istreambuf_iterator<char>(source)),
                            std::istreambuf_iterator<char>());
    // atoi gives 0 for text that is no number, so the lower bound of 1 also keeps the division
    // into pieces below from dividing by zero.
    const int pieces = std::max(1, std::atoi(argv[6]));
    const int piece_ms = std::max(0, std::atoi(argv[7]));
    // A file that cannot be opened and an empty one both end up here, since either leaves the
    // string empty.
    if (photo.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[5]);
        return 2;
    }

    QApplication application(argc, argv);
    kestrova::config::Settings settings;
    settings.api_base_url = argv[1];
    kestrova::config::set_settings(settings);
    // The process id in the file name keeps benchmarks running at the same time from sharing one
    // preferences file.
    const std::string prefs_dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const auto prefs = std::filesystem::path(prefs_dir) /
                       ("ksva-ui-live-prefs-" + std::to_string(getpid()) + ".json");
    auto dialogs = std::make_shared<BenchDialogs>(QString::fromStdString(folder.string()));
    QWidget root;
    const auto theme = kestrova::app::apply_theme(&root);
    kestrova::app::AppOptions options{prefs, dialogs};
    // Read before options is moved into the app; the reported limit then follows the settle time
    // the run is given.
    const double settle_seconds = options.live.settle_seconds;
    kestrova::app::PhotographerDesktopApp app(&root, theme.log_font, std::move(options));
    root.show();

    auto& card = app.assignment_card();
    card.event_code_entry()->setText(QString::fromLocal8Bit(argv[2]));
    card.email_entry()->setText(QString::fromLocal8Bit(argv[3]));
    card.validate_assignment(false);
    if (!run_until([&] { return card.validation_label()->text().startsWith("Assigned"); }, 60000)) {
        std::fprintf(stderr, "validation failed: %s\n",
                     qPrintable(card.validation_label()->text()));
        return 1;
    }
    auto& upload = app.upload_tab();
    upload.choose_folder();
    upload.photos().live_check()->setChecked(true);
    upload.start_upload();
    run_until([&] { return !upload.run().planning(); }, 60000);
    // Planning has ended or its wait ran out; with no task busy there is no run to measure.
    if (!app.tasks()._is_busy()) {
        std::fprintf(stderr, "the live run did not start: %s\n", qPrintable(dialogs->last));
        return 1;
    }
    // The watch's first look, then the photo arrives piece by piece from another thread.
    run_until([] { return false; }, 1500);
    // Set by the writer thread and read here only after join(), which orders the two accesses, so
    // no lock is needed.
    Clock::time_point written{};
    std::thread writer([&] {
        const auto path = folder / "card" / "slow.jpg";
        std::filesystem::create_directories(path.parent_path());
        // Rounded up so that the loop never needs more than the pieces asked for: 10 bytes in 4
        // pieces gives (10 + 3) / 4 = 3, written as 3, 3, 3 and 1.
        const std::size_t piece = (photo.size() + static_cast<std::size_t>(pieces) - 1) /
                                  static_cast<std::size_t>(pieces);
        for (std::size_t at = 0; at < photo.size(); at += piece) {
            // The pause comes before every piece but the first, so none follows the last one and
            // the time taken after the loop marks the end of the writing.
            if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(piece_ms));
            // Append mode keeps the earlier pieces, and the temporary stream closes at the end of
            // the statement, so each piece is handed to the file system before the next pause.
            std::ofstream(path, std::ios::binary | std::ios::app) << photo.substr(at, piece);
        }
        written = Clock::now();
    });
    const auto& list = upload.photo_list().model();
    // False as well while the photo has no row yet, so it can be polled from before the file
    // exists.
    const auto delivered = [&] {
        for (int row = 0; row < list.rowCount(); ++row) {
            if (list.photo(row).name == "card/slow.jpg") {
                return list.photo(row).state == kestrova::app::PhotoState::delivered;
            }
        }
        return false;
    };
    // Looked at every 5 ms instead of the default 10, as this interval adds to the measured delay.
    const bool arrived = run_until(delivered, 120000, 5);
    // Taken before join(), so waiting for the thread does not count.
    const auto seen = Clock::now();
    writer.join();
    // The run gets up to 60 s to stop before the app and its window are destroyed at the end of
    // main.
    upload.cancel_btn()->click();
    run_until([&] { return !app.tasks()._is_busy(); }, 60000);
    std::filesystem::remove(prefs);
    if (!arrived) {
        std::fprintf(stderr, "the photo was not delivered; status \"%s\"\n",
                     qPrintable(app.status_log().status_text()));
        return 1;
    }
    const double delay = std::chrono::duration<double>(seen - written).count();
    std::printf("ui-live-setup: %zu bytes in %d pieces %d ms apart, settle %.0f s\n", photo.size(),
                pieces, piece_ms, settle_seconds);
    // The limit is only printed, not enforced: with a settle time of 3 s it reads 5.00 s, and a
    // slower delivery still exits with 0.
    std::printf("ui-live: ours %.2f s, limit %.2f s\n", delay, settle_seconds + 2.0);
    return 0;
}
