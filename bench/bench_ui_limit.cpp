// limit-retune: how soon a speed limit chosen in the window during a run holds the run.
// Usage: bench_ui_limit API_URL EVENT_CODE EMAIL FOLDER
//
// The window runs offscreen. The upload starts with "2 MB/s" chosen; 6 s in, "1 MB/s" is chosen.
// The bytes the run moved are read every 100 ms; the time the change takes is from the choice
// until the end of the first half second after it whose rate is within 10% of the new limit, and
// the rate over the seconds after that is held against it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "app/elided_label.h"
#include "app/photographer_desktop_app.h"
#include "app/theme.h"
#include "bench_dialogs.h"
#include "event_loop.h"
#include "settings/config.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s API_URL EVENT_CODE EMAIL FOLDER\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    kestrova::config::Settings settings;
    settings.api_base_url = argv[1];
    kestrova::config::set_settings(settings);
    const std::filesystem::path prefs = std::filesystem::temp_directory_path() /
                                        ("ksva-limit-retune-" + std::to_string(getpid())) /
                                        "upload_prefs.json";
    std::filesystem::create_directories(prefs.parent_path());
    auto dialogs = std::make_shared<BenchDialogs>(QString::fromLocal8Bit(argv[4]));
    QWidget root;
    const auto theme = kestrova::app::apply_theme(&root);
    kestrova::app::PhotographerDesktopApp app(&root, theme.log_font, {prefs, dialogs});
    root.show();
    kestrova::app::AssignmentCard& card = app.assignment_card();
    card.event_code_entry()->setText(QString::fromLocal8Bit(argv[2]));
    card.email_entry()->setText(QString::fromLocal8Bit(argv[3]));
    card.validate_assignment(false);
    if (!run_until([&] { return card.validation_label()->text().startsWith("Assigned"); }, 60000)) {
        std::fprintf(stderr, "validation failed\n");
        return 1;
    }
    QComboBox* limit = app.upload_tab().speed_limit_combo();
    limit->setCurrentIndex(limit->findText(QStringLiteral("2 MB/s")));
    app.upload_tab().choose_folder();
    run_until([&] { return !app.upload_tab().photos().counting(); }, 60000);
    app.upload_tab().start_upload();
    run_until([&] { return !app.upload_tab().run().planning(); }, 60000);
    if (!app.tasks()._is_busy() || app.tasks().meter() == nullptr) {
        std::fprintf(stderr, "upload did not start: %s\n", qPrintable(dialogs->last));
        return 1;
    }
    constexpr double OLD = 2e6, NEW = 1e6;
    constexpr qint64 CHANGE_MS = 6000;
    struct Reading {
        qint64 at_ms;
        long long moved;
    };
    std::vector<Reading> readings;
    QElapsedTimer clock;
    clock.start();
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (const auto* meter = app.tasks().meter()) {
            readings.push_back({clock.elapsed(), meter->moved()});
        }
    });
    sampler.start(100);
    QTimer::singleShot(CHANGE_MS, [&] { limit->setCurrentIndex(limit->findText("1 MB/s")); });
    run_until([&] { return !app.tasks()._is_busy() || clock.elapsed() > CHANGE_MS + 12000; },
              10 * 60 * 1000);
    app.tasks().cancel_task();
    run_until([&] { return !app.tasks()._is_busy(); }, 60000);

    // The rate over the span (half a second unless given) up to each reading.
    const auto rate_at = [&](std::size_t i, qint64 span_ms = 500) -> double {
        std::size_t j = i;
        while (j > 0 && readings[i].at_ms - readings[j].at_ms < span_ms) --j;
        const double seconds = (readings[i].at_ms - readings[j].at_ms) / 1000.0;
        return seconds > 0 ? (readings[i].moved - readings[j].moved) / seconds : 0;
    };
    double before = 0, after = 0;
    std::optional<double> took;
    int after_count = 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const qint64 at = readings[i].at_ms;
        if (at >= CHANGE_MS - 1000 && at < CHANGE_MS) before = rate_at(i, 1000);
        if (at >= CHANGE_MS + 500 && !took && rate_at(i) <= NEW * 1.1) {
            took = (at - CHANGE_MS) / 1000.0;
        }
        if (took && at > CHANGE_MS + *took * 1000 + 1000) {
            after += rate_at(i, 1000);
            ++after_count;
        }
    }
    if (!took || after_count == 0) {
        std::fprintf(stderr, "the new limit never held (%.2f MB/s before)\n", before / 1e6);
        return 1;
    }
    std::printf("limit-retune: ours %.1f s, limit 1 s\n", *took);
    std::printf(
        "limit-retune-rate: %.2f MB/s in the second before the change (limit %.0f MB/s), %.2f "
        "MB/s on average after it held (limit %.0f MB/s)\n",
        before / 1e6, OLD / 1e6, after / after_count / 1e6, NEW / 1e6);
    std::filesystem::remove_all(prefs.parent_path());
    return 0;
}
