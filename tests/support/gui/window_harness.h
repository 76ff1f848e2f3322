#pragma once

// Drives the real window offscreen: dialogs and folder choosers answered by the test and recorded,
// preferences in a folder of the test's own, and a wait that runs the event loop until a
// condition holds.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/photographer_desktop_app.h"
#include "app/theme.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace kestrova::testing {

struct ShownDialog {
    QString kind;  // "info", "warning", "error", "question"
    QString title;
    QString text;
    bool operator==(const ShownDialog&) const = default;
};

inline void PrintTo(const ShownDialog& d, std::ostream* os) {
    *os << d.kind.toStdString() << " [" << d.title.toStdString() << "] " << d.text.toStdString();
}

class RecordingDialogs : public app::Dialogs {
  public:
    std::vector<ShownDialog> shown;  // a run's report as "info", or "warning" with problems
    std::vector<app::RunReport> reports;
    std::deque<bool> answers;                    // Yes/No answers in order; Yes when none is left
    std::deque<std::optional<QString>> folders;  // chooser answers; none = closed
    std::vector<QString> folder_titles;
    std::vector<QString> start_folders;                // where each chooser opened
    std::function<void(const ShownDialog&)> on_shown;  // runs while the dialog is "open"

    void info(const QString& t, const QString& x) override { record({"info", t, x}); }
    void warning(const QString& t, const QString& x) override { record({"warning", t, x}); }
    void error(const QString& t, const QString& x) override { record({"error", t, x}); }
    std::vector<DefaultAnswer> default_answers;  // of each question, in order
    bool ask_yes_no(const QString& t, const QString& x, DefaultAnswer default_answer) override {
        record({"question", t, x});
        default_answers.push_back(default_answer);
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void report(const app::RunReport& r) override {
        reports.push_back(r);
        record({r.problems ? "warning" : "info", r.title, r.text});
    }
    std::optional<QString> choose_folder(const QString& title, const QString& start) override {
        folder_titles.push_back(title);
        start_folders.push_back(start);
        if (folders.empty()) return std::nullopt;
        const bool chosen = folders.front().has_value();
        const QString answer = folders.front().value_or(QString());
        folders.pop_front();
        if (!chosen) return std::nullopt;
        return answer;
    }

  private:
    void record(const ShownDialog& dialog) {
        shown.push_back(dialog);
        if (on_shown) on_shown(dialog);
    }
};

// Runs the event loop until done() holds or the deadline passes; returns done().
inline bool wait_until(const std::function<bool()>& done, int deadline_ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadline_ms) return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs the event loop for a while, for checks that something does NOT happen.
inline void pump_for(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// One window with its own preferences file and recorded dialogs. A remembered pair is validated
// as soon as the event loop runs, unless a test asks for the real start-up delay.
struct WindowHarness {
    static constexpr std::chrono::milliseconds NO_DELAY{0};
    static constexpr std::chrono::milliseconds START_DELAY{800};

    std::filesystem::path prefs_file;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    std::unique_ptr<app::PhotographerDesktopApp> app;
    std::shared_ptr<const app::UiChannel> channel;
    std::vector<std::filesystem::path> opened;  // files the window asked the system to open

    // adjust may set the options a test replaces beyond these (notifier, clock).
    explicit WindowHarness(std::filesystem::path prefs, Platform platform = current_platform(),
                           std::chrono::milliseconds start_validation_delay = NO_DELAY,
                           const std::function<void(app::AppOptions&)>& adjust = {})
        : prefs_file(std::move(prefs)) {
        const app::AppliedTheme theme = app::apply_theme(root.get(), platform);
        app::AppOptions options;
        options.prefs_file = prefs_file;
        options.dialogs = dialogs;
        options.platform = platform;
        options.start_validation_delay = start_validation_delay;
        // The test machine's own connection says nothing about the window.
        options.connection_metered = [] { return false; };
        options.open_file = [this](const std::filesystem::path& file) { opened.push_back(file); };
        if (adjust) adjust(options);
        app = std::make_unique<app::PhotographerDesktopApp>(root.get(), theme.log_font,
                                                            std::move(options));
        channel = app->channel();
    }
    // The closed window abandons its threads; they are waited for, as they still read the
    // settings and the stand-in that the test puts back once the harness is gone.
    ~WindowHarness() {
        app.reset();
        root.reset();
        if (!wait_until([&] { return channel->threads_alive() == 0; })) {
            ADD_FAILURE() << "a thread of the closed window still runs";
        }
    }

    // The window's panels.
    app::AssignmentCard& card() const { return app->assignment_card(); }
    app::UploadTab& upload() const { return app->upload_tab(); }
    app::ToolsTab& tools() const { return app->tools_tab(); }
    app::TaskRunner& tasks() const { return app->tasks(); }
    app::StatusLog& status_log() const { return app->status_log(); }
    QTabWidget* notebook() const { return app->notebook(); }

    QString status() const { return status_log().status_text(); }
    QString label() const { return card().validation_label()->text(); }
    // Types the pair, validates it and waits until the card says `assigned`; false when it
    // never does.
    bool validate(const QString& code, const QString& email, const QString& assigned) const {
        card().event_code_entry()->setText(code);
        card().email_entry()->setText(email);
        click("validate_btn");
        return wait_until([&] { return label() == assigned; });
    }
    QString log() const { return status_log().log()->toPlainText(); }
    QStringList log_lines() const { return log().split(u'\n'); }
    template <class T>
    T* find(const char* name) const {
        return root->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* button) const { find<QPushButton>(button)->click(); }
    void pick_source(const QString& source) const {
        QComboBox* combo = upload().photos().upload_source_combo();
        combo->setCurrentText(source);
        emit combo->activated(combo->currentIndex());
    }
    // Waits until the connection check has written its outcome and every thread of the window
    // has ended, so none can overwrite later status texts, or read settings the test then changes.
    bool settle_connection_check() const {
        return wait_until([&] {
            return !status().startsWith("Checking connection") && channel->threads_alive() == 0;
        });
    }
    bool idle() const { return !tasks()._is_busy(); }
    // Start upload, as pressed and as called: the folder is listed off the UI thread, so these
    // wait until its question has been asked (or a refusal shown).
    void press_start() const {
        click("upload_btn");
        EXPECT_TRUE(planned());
    }
    void start_upload() const {
        upload().start_upload();
        EXPECT_TRUE(planned());
    }
    bool planned() const {
        return wait_until([&] { return !upload().run().planning(); });
    }
    // Waits until the Photos card's folder count, which runs off the UI thread, has arrived.
    bool counted() const {
        return wait_until([&] { return !upload().photos().counting(); });
    }

    // The panels' own helpers that tests call directly; the panels let this harness, and only
    // it, reach them.
    void append_log(const QString& message) const { status_log()._append_log(message); }
    // A progress event as a task's worker hands it over: shown when the window's next frame
    // comes.
    void post_progress(const ProgressEvent& event) const { tasks()._on_progress(event); }
    // A progress event, shown at once rather than at the window's next frame.
    void on_progress(const ProgressEvent& event) const {
        tasks()._on_progress(event);
        tasks()._show_held_progress();
    }
    void on_assignment_fields_changed() const { card()._on_assignment_fields_changed(); }
    // The live status line now, rather than at its next second.
    void show_live_status() const { upload().run()._show_live_status(); }
    void show_rate() const { tasks()._show_rate(); }
    void on_compress_complete(const folder_compress::CompressSummary& summary,
                              const QString& report) const {
        tools()._on_compress_complete(summary, report);
    }
};

}  // namespace kestrova::testing
