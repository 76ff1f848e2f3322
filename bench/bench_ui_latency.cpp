// ui-latency: how long the window's event loop can stall while a large upload reports its
// progress, and while a card of 50,000 photos is chosen and counted.
// Usage: bench_ui_latency API_URL EVENT_CODE EMAIL FOLDER [LARGE_FOLDER]
//
// The window runs offscreen and painted. The upload is started through the window's own Start
// upload; a 10 ms timer on the UI thread records the gap between its ticks from the moment the
// upload has started (the window's own folder counts before that are excluded) until the
// completion handler has run. The stall is the longest gap beyond the timer's period. Beside it
// stands the UI thread's own processor time within that gap: on a busy machine most of a long
// gap can be time in which the thread was not scheduled at all. The choice of LARGE_FOLDER is
// timed the same way, from the choice until its count is shown, and so are Start on it (until its
// question) and Start answered Yes (until the photo list holds its photos).
#include <time.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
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

qint64 thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The gaps between the ticks of a 10 ms timer on the UI thread, while it runs.
class StallMeter {
  public:
    StallMeter() {
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_tick_ = 0;
        last_cpu_ = thread_cpu_ns();
        ticker_.start(10);
    }
    void stop() {
        tick();  // the gap up to now counts too
        ticker_.stop();
    }
    double longest_gap_ms() const { return longest_gap_ / 1e6; }
    // The gap beyond the timer's own period.
    double stall_ms() const { return std::max(0.0, longest_gap_ms() - 10.0); }
    double cpu_in_longest_gap_ms() const { return cpu_in_longest_gap_ / 1e6; }
    double longest_cpu_ms() const { return longest_cpu_ / 1e6; }
    double elapsed_seconds() const { return clock_.elapsed() / 1000.0; }

  private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = thread_cpu_ns();
        if (now - last_tick_ > longest_gap_) {
            longest_gap_ = now - last_tick_;
            cpu_in_longest_gap_ = cpu - last_cpu_;
        }
        longest_cpu_ = std::max(longest_cpu_, cpu - last_cpu_);
        last_tick_ = now;
        last_cpu_ = cpu;
    }

    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_tick_ = 0, longest_gap_ = 0;
    // The UI thread's own processor time in the longest gap: a gap much longer than that is
    // time in which a busy machine ran something else.
    qint64 last_cpu_ = 0, cpu_in_longest_gap_ = 0, longest_cpu_ = 0;
};

// One case's two lines: what happened, with the longest gap, then the figure against the limit.
void report_stall(const char* name, const std::string& what, const StallMeter& meter) {
    std::printf(
        "%s: %s after %.2f s; longest gap between 10 ms ticks %.1f ms (UI thread busy %.1f ms of "
        "it)\n",
        name, what.c_str(), meter.elapsed_seconds(), meter.longest_gap_ms(),
        meter.cpu_in_longest_gap_ms());
    std::printf("%s: ours %.0f ms, limit 50 ms\n", name, meter.stall_ms());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s API_URL EVENT_CODE EMAIL FOLDER [LARGE_FOLDER]\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    kestrova::config::Settings settings;
    settings.api_base_url = argv[1];
    kestrova::config::set_settings(settings);

    const std::string prefs_dir =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    auto dialogs = std::make_shared<BenchDialogs>(QString::fromLocal8Bit(argv[4]));
    QWidget root;
    const auto theme = kestrova::app::apply_theme(&root);
    kestrova::app::PhotographerDesktopApp app(
        &root, theme.log_font,
        {std::filesystem::path(prefs_dir) /
             ("ksva-ui-latency-prefs-" + std::to_string(getpid()) + ".json"),
         dialogs});
    root.show();

    kestrova::app::AssignmentCard& card = app.assignment_card();
    kestrova::app::StatusLog& status_log = app.status_log();
    card.event_code_entry()->setText(QString::fromLocal8Bit(argv[2]));
    card.email_entry()->setText(QString::fromLocal8Bit(argv[3]));
    card.validate_assignment(false);
    if (!run_until([&] { return card.validation_label()->text().startsWith("Assigned"); }, 60000)) {
        std::fprintf(stderr, "validation failed: %s\n",
                     qPrintable(card.validation_label()->text()));
        return 1;
    }
    if (argc == 6) {
        // A card of 50,000 photos chosen: the window goes on answering while it is counted.
        dialogs->choose(QString::fromLocal8Bit(argv[5]));
        StallMeter choice;
        choice.start();
        app.upload_tab().choose_folder();
        const bool counted =
            run_until([&] { return !app.upload_tab().photos().counting(); }, 10 * 60 * 1000);
        choice.stop();
        if (!counted) {
            std::fprintf(stderr, "the large folder was not counted\n");
            return 1;
        }
        report_stall("ui-latency-choose",
                     app.upload_tab().photos().file_count_label()->text().toStdString(), choice);
        // Start on that card: listed again, off the UI thread, then asked (and answered No).
        dialogs->answer = false;
        const int asked = dialogs->questions;
        StallMeter start;
        start.start();
        app.upload_tab().start_upload();
        const bool questioned = run_until([&] { return dialogs->questions > asked; }, 600000);
        start.stop();
        dialogs->answer = true;
        if (!questioned) {
            std::fprintf(stderr, "Start on the large folder asked nothing: %s\n",
                         qPrintable(dialogs->last));
            return 1;
        }
        report_stall("ui-latency-start", "asked", start);
        // Start again, answered Yes: the run begins with a row for each of the card's photos;
        // timed until the list holds them all, then the run is cancelled.
        StallMeter yes;
        yes.start();
        app.upload_tab().start_upload();
        const bool listed = run_until(
            [&] {
                return app.tasks()._is_busy() &&
                       app.upload_tab().photo_list().model().rowCount() > 0;
            },
            600000);
        yes.stop();
        app.upload_tab().run().cancel();
        run_until([&] { return !app.tasks()._is_busy(); }, 600000);
        if (!listed) {
            std::fprintf(stderr, "Yes on the large folder did not list its photos: %s\n",
                         qPrintable(dialogs->last));
            return 1;
        }
        report_stall("ui-latency-yes",
                     std::to_string(app.upload_tab().photo_list().model().rowCount()) + " rows",
                     yes);
        dialogs->choose(QString::fromLocal8Bit(argv[4]));
    }
    app.upload_tab().choose_folder();
    run_until([&] { return !app.upload_tab().photos().counting(); }, 60000);
    const int lines_before = status_log.log()->document()->blockCount();

    app.upload_tab().start_upload();
    run_until([&] { return !app.upload_tab().run().planning(); }, 60000);
    if (!app.tasks()._is_busy()) {
        std::fprintf(stderr, "upload did not start: %s\n", qPrintable(dialogs->last));
        return 1;
    }
    StallMeter meter;
    meter.start();
    const qint64 cpu_at_start = thread_cpu_ns();
    const bool finished = run_until([&] { return !app.tasks()._is_busy(); }, 30 * 60 * 1000);
    const qint64 cpu_over_run = thread_cpu_ns() - cpu_at_start;
    meter.stop();
    const double seconds = meter.elapsed_seconds();
    if (!finished) {
        std::fprintf(stderr, "upload did not finish\n");
        return 1;
    }

    // Every progress line must be in the log.
    const QRegularExpression line(QStringLiteral(R"(^\[\d+/\d+\] OK — )"));
    int progress_lines = 0;
    int total_lines = 0;
    for (QTextBlock block = status_log.log()->document()->begin(); block.isValid();
         block = block.next()) {
        ++total_lines;
        if (line.match(block.text()).hasMatch()) ++progress_lines;
    }
    std::printf(
        "ui-latency-setup: %d progress lines in the log (%d log lines, %d before the "
        "start), upload took %.1f s, status \"%s\"\n",
        progress_lines, total_lines, lines_before, seconds, qPrintable(status_log.status_text()));
    std::printf(
        "ui-latency-gap: longest gap between 10 ms ticks %.1f ms (UI thread busy %.1f ms of it); "
        "longest UI thread work between ticks %.1f ms\n",
        meter.longest_gap_ms(), meter.cpu_in_longest_gap_ms(), meter.longest_cpu_ms());
    // Unlike the gap, this hardly depends on what else the machine runs.
    std::printf(
        "ui-latency-cpu: UI thread's processor time over the run %.0f ms (%.0f us per "
        "progress line)\n",
        cpu_over_run / 1e6, progress_lines > 0 ? cpu_over_run / 1e3 / progress_lines : 0.0);
    // The list of every photo's state was on screen the whole run, a row for each photo.
    const QWidget* list = app.upload_tab().photo_list().widget();
    std::printf("ui-latency-list: %d rows in the photo list, %s\n",
                app.upload_tab().photo_list().model().rowCount(),
                list->isVisible() ? "shown" : "not shown");
    std::printf("ui-latency: ours %.0f ms, limit 50 ms\n", meter.stall_ms());
    std::remove((std::filesystem::path(prefs_dir) /
                 ("ksva-ui-latency-prefs-" + std::to_string(getpid()) + ".json"))
                    .c_str());
    return 0;
}
