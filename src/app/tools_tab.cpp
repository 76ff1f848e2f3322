// The Tools tab: compress a folder tree into JPEG files under a size cap.
#include <QComboBox>
#include <QLabel>

#include "app/path_text.h"
#include "app/photographer_desktop_app.h"
#include "compress/folder_compress.h"

namespace kestrova::app {

void PhotographerDesktopApp::choose_compress_source() {
    const auto chosen = _choose_folder(QStringLiteral("Select source folder"), "compress_source");
    if (!chosen) return;
    state_.compress_source_path = path_from_qstring(*chosen);
    w_.compress_source_label->set_full_text(qstring_from_path(*state_.compress_source_path));
}

void PhotographerDesktopApp::choose_compress_target() {
    const auto chosen = _choose_folder(QStringLiteral("Select target folder"), "compress_target");
    if (!chosen) return;
    state_.compress_target_path = path_from_qstring(*chosen);
    w_.compress_target_label->set_full_text(qstring_from_path(*state_.compress_target_path));
}

void PhotographerDesktopApp::start_compress_folder() {
    if (_is_busy()) {
        options_.dialogs->info(QStringLiteral("Busy"),
                               QStringLiteral("A task is already running."));
        return;
    }
    if (!state_.compress_source_path) {
        options_.dialogs->warning(QStringLiteral("Compress"),
                                  QStringLiteral("Choose a source folder first."));
        return;
    }
    if (!state_.compress_target_path) {
        options_.dialogs->warning(QStringLiteral("Compress"),
                                  QStringLiteral("Choose a target folder first."));
        return;
    }
    const QString label = w_.compress_quality_combo->currentText();
    const std::string quality_key =
        w_.compress_quality_combo->currentData().toString().toStdString();
    const int count = _count_images(*state_.compress_source_path);
    if (count == 0) {
        options_.dialogs->warning(QStringLiteral("Compress"),
                                  QStringLiteral("No image files found in the source folder."));
        return;
    }
    const QString target = w_.compress_target_label->text();
    if (!options_.dialogs->ask_yes_no(
            QStringLiteral("Confirm compress"),
            QStringLiteral("Compress %1 image(s) to %2 and write to:\n%3?")
                .arg(count)
                .arg(label, target),
            Dialogs::DefaultAnswer::yes)) {
        return;
    }

    _start_task(
        {.rate = RunRate::Unit::images,
         .log_line = QStringLiteral("Compress started — %1 file(s) to %2 → %3")
                         .arg(count)
                         .arg(label, target),
         .run_name = QStringLiteral("Compression"),
         .running = QStringLiteral("A compression")},
        [on_progress = _progress_poster(), cancel_check = _cancel_reader(),
         source = *state_.compress_source_path, target_root = *state_.compress_target_path,
         quality_key, target_text = target.toStdString()] {
            const auto summary = folder_compress::compress_folder(
                source, target_root, quality_key, text_sink(on_progress), cancel_check);
            return std::pair(summary, qs(folder_compress::format_compress_summary(
                                             summary, quality_key, target_text) +
                                         "\n" + folder_compress::format_compress_sizes(summary)));
        },
        [this](const std::pair<folder_compress::CompressSummary, QString>& ending) {
            _on_compress_complete(ending.first, ending.second);
        });
}

void PhotographerDesktopApp::_on_compress_complete(const folder_compress::CompressSummary& summary,
                                                   const QString& report) {
    _end_task();
    _notify_run_end(QStringLiteral("Compression finished: %1 of %2 compressed, %3 errors")
                        .arg(summary.processed)
                        .arg(summary.total_files)
                        .arg(summary.errors));
    _set_status(report.section(u'\n', 0, 0));
    _append_log(QString());
    _append_log(report);
    const bool problems = summary.errors > 0;
    const QString title = summary.cancelled ? QStringLiteral("Compress cancelled")
                          : problems        ? QStringLiteral("Compress finished with problems")
                                            : QStringLiteral("Compress complete");
    options_.dialogs->report(
        {.title = title, .problems = problems, .text = report, .overview = report});
}

}  // namespace kestrova::app
