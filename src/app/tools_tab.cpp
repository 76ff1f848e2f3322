// The Tools tab: compress a folder tree into JPEG files under a size cap.
#include "app/tools_tab.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/counts_text.h"
#include "app/elided_label.h"
#include "app/folder_chooser.h"
#include "app/form_widgets.h"
#include "app/image_count.h"
#include "app/path_text.h"
#include "app/status_log.h"
#include "app/task_runner.h"

namespace kestrova::app {

// Builds the tab page and takes one compression from the choice of folders to its report. The two
// choosers store paths in state_ and refresh the start button; start_compress_folder then checks
// those paths, counts the images, asks for confirmation and gives tasks_ a job with an ending
// handler, which passes the result to _on_compress_complete. busy_ is a local copy of the runner's
// state, kept current by the follow_busy callback for the start button. The runner, log, chooser
// and options are held by reference, so they must outlive the tab.
ToolsTab::ToolsTab(TaskRunner& tasks, StatusLog& status_log, const FolderChooser& folders,
                   const AppOptions& options)
    : tasks_(tasks), status_log_(status_log), folders_(folders), options_(options) {
    tab_ = make_frame(nullptr);
    tab_->setObjectName(QStringLiteral("tools_tab"));
    auto* tab_layout = column_layout(tab_, 0, QMargins(12, 12, 12, 12));
    QLabel* intro = make_label(QStringLiteral("Compress images before upload to reduce upload "
                                              "time. Source includes all subfolders."),
                               tab_, "Muted.TLabel");
    set_wrap_length(intro, 760);
    tab_layout->addWidget(intro);
    tab_layout->addSpacing(10);

    QFrame* tools_form = make_frame(tab_);
    auto* grid = new QGridLayout(tools_form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Column 1 takes the spare width, so the captions keep their own width and the folder paths
    // get the room.
    grid->setColumnStretch(1, 1);
    // Builds one caption, button and path row and returns the path label, which the choosers later
    // fill in. The handler is a member pointer, so one lambda serves both rows.
    const auto folder_row = [&](int row, const QString& caption, const char* button_name,
                                const char* label_name, void (ToolsTab::*handler)()) {
        grid->addWidget(make_label(caption, tools_form), row, 0, Qt::AlignLeft);
        QFrame* frame = make_frame(tools_form);
        auto* layout = row_layout(frame);
        QPushButton* browse = make_button(QStringLiteral("Browse…"), frame, button_name);
        // The handler is captured by value because a click comes long after folder_row has
        // returned.
        connect(browse, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        layout->addWidget(browse);
        layout->addSpacing(8);
        auto* label = new ElidedLabel(QStringLiteral("No folder selected"), frame, Qt::ElideMiddle);
        label->setObjectName(QString::fromLatin1(label_name));
        layout->addWidget(label, 1);
        layout->addStretch(0);
        grid->addWidget(frame, row, 1);
        return label;
    };
    compress_source_label_ = folder_row(0, QStringLiteral("Source folder"), "compress_source_btn",
                                        "compress_source_label", &ToolsTab::choose_compress_source);
    compress_target_label_ = folder_row(1, QStringLiteral("Target folder"), "compress_target_btn",
                                        "compress_target_label", &ToolsTab::choose_compress_target);
    grid->addWidget(make_label(QStringLiteral("Max file size"), tools_form), 2, 0, Qt::AlignLeft);
    compress_quality_combo_ = new QComboBox(tools_form);
    compress_quality_combo_->setObjectName(QStringLiteral("compress_quality_combo"));
    // The visible label and the key behind it travel together as item text and item data;
    // start_compress_folder reads both back from the current item.
    for (const auto& [label, key] : folder_compress::QUALITY_CHOICES) {
        compress_quality_combo_->addItem(qs(label), qs(key));
    }
    // The first item added to an empty combo box becomes current, so this moves the initial choice
    // to the second entry. It has to follow the loop, since an index without an item would select
    // nothing.
    compress_quality_combo_->setCurrentIndex(1);
    compress_quality_combo_->setEditable(false);
    compress_quality_combo_->setMinimumContentsLength(12);
    // With this policy the width follows the 12 characters set above, not the longest entry.
    compress_quality_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    grid->addWidget(compress_quality_combo_, 2, 1, Qt::AlignLeft);
    tab_layout->addWidget(tools_form);
    tab_layout->addSpacing(8);

    QLabel* note = make_label(QStringLiteral("Duplicate output filenames get a timestamp suffix. "
                                             "Subfolder structure is preserved under the target "
                                             "folder."),
                              tab_, "Muted.TLabel");
    set_wrap_length(note, 760);
    tab_layout->addWidget(note);
    tab_layout->addSpacing(12);
    compress_btn_ = make_button(QStringLiteral("Compress folder"), tab_, "compress_btn");
    // The style sheet selects on this dynamic property. It is set before the button is first
    // shown; on a button already polished, a change would need a repolish to take effect.
    compress_btn_->setProperty("style", "Accent.TButton");
    compress_btn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(compress_btn_, &QPushButton::clicked, this, [this] { start_compress_folder(); });
    // A compression runs while this tab is shown, so it can be stopped from here too.
    compress_cancel_btn_ = make_button(QStringLiteral("Cancel"), tab_, "compress_cancel_btn");
    compress_cancel_btn_->setEnabled(false);
    connect(compress_cancel_btn_, &QPushButton::clicked, this, [this] { tasks_.cancel_task(); });
    auto* compress_row = new QHBoxLayout;
    compress_row->setSpacing(8);
    compress_row->addWidget(compress_btn_, 1);
    compress_row->addWidget(compress_cancel_btn_);
    tab_layout->addLayout(compress_row);
    tab_layout->addStretch(1);

    // busy_ is stored before the refresh, which reads it. Cancel follows the runner's busy state
    // alone, whichever task is running.
    tasks_.follow_busy([this](bool busy) {
        busy_ = busy;
        _refresh_compress_button();
        compress_cancel_btn_->setEnabled(busy);
    });
    // Sets the starting state: no folder is chosen yet, so the start button is disabled.
    _refresh_compress_button();
}

// Must run after a change to busy_ or either path. The paths are tested for presence only: idle
// with a source but no target still gives a disabled button.
void ToolsTab::_refresh_compress_button() {
    // Both folders first: a press before then could only answer with a warning.
    compress_btn_->setEnabled(!busy_ && state_.compress_source_path && state_.compress_target_path);
}

void ToolsTab::choose_compress_source() {
    const auto chosen = folders_.choose(QStringLiteral("Select source folder"), "compress_source");
    // Without a choice the earlier path and its label stay as they were.
    if (!chosen) return;
    state_.compress_source_path = path_from_qstring(*chosen);
    // The label is written from the stored path, so it shows what a run will use.
    compress_source_label_->set_full_text(qstring_from_path(*state_.compress_source_path));
    _refresh_compress_button();
}

void ToolsTab::choose_compress_target() {
    const auto chosen = folders_.choose(QStringLiteral("Select target folder"), "compress_target");
    if (!chosen) return;
    state_.compress_target_path = path_from_qstring(*chosen);
    compress_target_label_->set_full_text(qstring_from_path(*state_.compress_target_path));
    _refresh_compress_button();
}

// The guards run in order, and each one that fails shows a message and leaves the state untouched.
// The path checks must come before the paths are dereferenced below. The method is public, so it
// does not rely on the button being disabled.
void ToolsTab::start_compress_folder() {
    if (tasks_._is_busy()) {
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
    const QString label = compress_quality_combo_->currentText();
    const std::string quality_key = compress_quality_combo_->currentData().toString().toStdString();
    // This count serves the empty check, the question and the log line; the job receives the
    // folder, not this list.
    const int count = static_cast<int>(list_images(*state_.compress_source_path).size());
    if (count == 0) {
        options_.dialogs->warning(QStringLiteral("Compress"),
                                  QStringLiteral("No image files found in the source folder."));
        return;
    }
    const QString target = compress_target_label_->text();
    if (!options_.dialogs->ask_yes_no(QStringLiteral("Confirm compress"),
                                      QStringLiteral("Compress %1 to %2 and write to:\n%3?")
                                          .arg(count_text(count, "image", "images"), label, target),
                                      Dialogs::DefaultAnswer::yes)) {
        return;
    }

    // The job works on copies of the paths, key and target text, so choosing another folder during
    // a run affects only the next one.
    tasks_.start_task(
        {.bar_stages = {ProgressStage::compress},
         .rate = RunRate::Unit::images,
         .log_line = QStringLiteral("Compress started — %1 to %2 → %3")
                         .arg(count_text(count, "file", "files"), label, target),
         .run_name = QStringLiteral("Compression"),
         .running = QStringLiteral("A compression"),
         .failure_title = QStringLiteral("Compression failed"),
         .state = QStringLiteral("Compressing")},
        [on_event = tasks_.progress_poster(), cancel_check = tasks_.cancel_reader(),
         source = *state_.compress_source_path, target_root = *state_.compress_target_path,
         quality_key, target_text = target.toStdString()] {
            const auto summary = folder_compress::compress_folder(source, target_root, quality_key,
                                                                  on_event, cancel_check);
            // The summary comes first and the sizes start on a new line; the ending handler relies
            // on the first line for the status.
            return std::pair(summary, qs(folder_compress::format_compress_summary(
                                             summary, quality_key, target_text) +
                                         "\n" + folder_compress::format_compress_sizes(summary)));
        },
        [this](const std::pair<folder_compress::CompressSummary, QString>& ending) {
            _on_compress_complete(ending.first, ending.second);
        });
}

// The dialog comes last, so the status and log already hold the result when it opens.
void ToolsTab::_on_compress_complete(const folder_compress::CompressSummary& summary,
                                     const QString& report) {
    tasks_.notify_run_end(QStringLiteral("Compression finished: %1 of %2 compressed, %3 errors")
                              .arg(summary.processed)
                              .arg(summary.total_files)
                              .arg(summary.errors));
    // Takes the text before the first line break, or all of it if there is none: "A\nB" gives "A".
    status_log_._set_status(report.section(u'\n', 0, 0));
    status_log_._append_log(QString());
    status_log_._append_log(report);
    const bool problems = summary.errors > 0;
    // Cancellation outranks errors in the title: a cancelled run with 3 errors is titled "Compress
    // cancelled", yet problems is still true for the dialog.
    const QString title = summary.cancelled ? QStringLiteral("Compress cancelled")
                          : problems        ? QStringLiteral("Compress finished with problems")
                                            : QStringLiteral("Compress complete");
    options_.dialogs->report(
        {.title = title, .problems = problems, .text = report, .overview = report});
}

}  // namespace kestrova::app
