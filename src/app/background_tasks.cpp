// Background tasks: at most one at a time, on a thread of its own.
//
// Task protocol, all of it in _start_task / _run_task: a start clears _cancel, sets busy,
// prepares the bar, writes its start lines and hands the task worker every input by value. The
// worker calls its engine, whose progress messages are posted to _on_progress, and posts exactly
// one completion handler (or _on_error) as its last act. Posts from one thread arrive in order,
// so every progress message lands before the ending. Each completion handler begins with
// _end_task: not busy any more, buttons back, bar determinate.
#include <algorithm>
#include <climits>
#include <utility>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "app/path_text.h"
#include "app/photographer_desktop_app.h"
#include "app/progress_bar.h"
#include "platform/system.h"
#include "run/progress.h"

namespace kestrova::app {

namespace {

// How often held progress lines are shown, at most: 25 times a second.
constexpr qint64 PROGRESS_FRAME_MS = 40;

// The total of a progress line "[{count}/{total}] …", when it reads as a number.
std::optional<long long> progress_total(const QString& message) {
    static const QRegularExpression TOTAL(QStringLiteral(R"(^\[[^/\]]*/\s*(\d+)\s*\])"));
    const QRegularExpressionMatch match = TOTAL.match(message);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const long long total = match.captured(1).toLongLong(&ok);
    return ok ? std::optional(total) : std::nullopt;
}

}  // namespace

bool PhotographerDesktopApp::_using_drive() const {
    return w_.upload_source_combo->currentData().toString() == QLatin1String(GOOGLE_DRIVE_SOURCE);
}

bool PhotographerDesktopApp::_can_start_upload() const {
    if (!state_.validation.is_object() || state_.validation.empty()) return false;
    if (_using_drive()) return !state_.drive_images.empty();
    return state_.folder_path.has_value();
}

void PhotographerDesktopApp::_refresh_upload_button() {
    if (_is_busy()) return;
    w_.upload_btn->setEnabled(_can_start_upload());
}

void PhotographerDesktopApp::_set_busy(bool busy) {
    w_.upload_btn->setEnabled(!busy && _can_start_upload());
    w_.compress_btn->setEnabled(!busy);
    w_.cancel_btn->setEnabled(busy);
    w_.compress_cancel_btn->setEnabled(busy);
}

bool PhotographerDesktopApp::_may_close() {
    if (!_is_busy()) return true;
    // Enter must not stop a delivery that may have run for hours.
    if (!options_.dialogs->ask_yes_no(
            QStringLiteral("Close Kestrova"),
            running_ + QStringLiteral(" is still running. Stop it and close?"),
            Dialogs::DefaultAnswer::no)) {
        return false;
    }
    _cancel->store(true);
    return true;
}

void PhotographerDesktopApp::cancel_task() {
    _cancel->store(true);
    // A run that is stopping has no time left to tell.
    if (busy_) {
        rate_timer_->stop();
        _set_rate_text({});
    }
    _set_status(QStringLiteral("Cancellation requested…"));
    _append_log(QStringLiteral("Cancellation requested…"));
}

// A run can report hundreds of lines a second: more than anyone can read, and showing each on
// its own (new status text, a log line, the bar, a repaint) would keep the window from answering
// on a busy machine. A line that arrives when nothing was shown for a frame is shown at once;
// lines that come faster are held and shown together at the next frame: every one of them in
// the log, in order, the newest in the status line, the bar at the furthest count. Any other
// write to the status line or the log shows the held lines first.
void PhotographerDesktopApp::_on_progress(const QString& message) {
    held_progress_.push_back(message);
    if (progress_frame_->isActive()) return;
    const qint64 since = progress_shown_.isValid() ? progress_shown_.elapsed() : PROGRESS_FRAME_MS;
    progress_frame_->start(static_cast<int>(std::max<qint64>(0, PROGRESS_FRAME_MS - since)));
}

void PhotographerDesktopApp::_show_held_progress() {
    progress_frame_->stop();
    if (held_progress_.isEmpty()) return;
    const QStringList lines = std::exchange(held_progress_, {});
    progress_shown_.start();
    status_follows_fields_ = false;
    w_.status_label->set_full_text(lines.back());
    _write_log(lines.join(u'\n'));
    for (const QString& line : lines) {
        if (const auto count = progress_count(line.toStdString())) {
            _advance_bar(*count, progress_total(line));
        }
    }
}

// The bar only moves forward. Within a stage every progress line counts one more than the one
// before it, so a line that does not is the first of the next stage. A stage's lines count
// against what that stage has to do, which the photos skipped before it make smaller than the
// bar's share; they count as done. A compression's bar turns determinate at its first count.
void PhotographerDesktopApp::_advance_bar(long long count, std::optional<long long> total) {
    BarRun& run = bar_run_;
    if (static_cast<ProgressBar*>(w_.progress)->busy()) {
        if (!busy_ || !total || *total <= 0) return;
        w_.progress->setRange(0, static_cast<int>(std::min<long long>(*total, INT_MAX)));
        w_.progress->setValue(0);
    }
    const bool next_stage = run.last_count && (count <= *run.last_count || total != run.last_total);
    if (next_stage && run.stage + 1 < run.stages) ++run.stage;
    run.last_count = count;
    run.last_total = total;

    long long position = count;
    if (run.stages > 1) {
        const long long share = bar_maximum_;
        const long long skipped_before = total && *total <= share ? share - *total : 0;
        position = run.stage * share + std::clamp(skipped_before + count, 0LL, share);
    }
    const int value = static_cast<int>(std::clamp<long long>(position, INT_MIN, INT_MAX));
    if (!busy_ || value > w_.progress->value()) w_.progress->setValue(value);
}

void PhotographerDesktopApp::_on_error(const QString& message) {
    if (on_failure_) on_failure_();
    _end_task();
    if (!run_name_.isEmpty()) _notify_run_end(run_name_ + QStringLiteral(" failed: ") + message);
    _set_status(QStringLiteral("Task failed"));
    _append_log(QStringLiteral("ERROR: ") + message);
    options_.dialogs->error(QStringLiteral("Task failed"), message);
}

void PhotographerDesktopApp::_set_bar_indeterminate() {
    // A range of 0..0 is the indeterminate bar; ProgressBar animates it.
    w_.progress->setRange(0, 0);
}

void PhotographerDesktopApp::_run_task(const TaskStart& start,
                                       std::function<std::function<void()>()> work) {
    _cancel->store(false);
    busy_ = true;
    run_name_ = start.run_name;
    running_ = start.running;
    on_failure_ = start.on_failure;
    task_started_ = options_.clock();
    _set_busy(true);
    if (options_.keep_awake && !run_name_.isEmpty()) {
        options_.keep_awake->hold(run_name_ + QStringLiteral(" running"));
    }
    bar_run_ = {.stages = start.bar_stages};
    _set_rate_text({});
    rate_.reset();
    if (start.rate) {
        rate_.emplace(*start.rate);
        _show_rate();  // the first reading
        rate_timer_->start();
    }
    if (start.bar_maximum) {
        bar_maximum_ = *start.bar_maximum;
        w_.progress->setRange(0, bar_maximum_ * start.bar_stages);
        w_.progress->setValue(0);
    } else {
        _set_bar_indeterminate();
    }
    if (!start.status.isEmpty()) _set_status(start.status);
    if (!start.log_line.isEmpty()) _append_log(start.log_line);

    channel_->thread_started();
    _thread = std::thread([channel = channel_, self = this, work = std::move(work)] {
        // Background work yields the processor to the UI thread when both want it, so the
        // window stays responsive on a busy machine; the engine's pools started from here follow.
        platform::lower_thread_priority();
        std::function<void()> ending;
        try {
            ending = work();
        } catch (const std::exception& error) {
            ending = [self, message = qs(error.what())] { self->_on_error(message); };
        } catch (...) {
            ending = [self] { self->_on_error(QStringLiteral("Unknown error")); };
        }
        channel->post_to_ui(std::move(ending));
        channel->thread_finished();
    });
}

void PhotographerDesktopApp::_end_task(int bar_value) {
    _show_held_progress();  // the run's last lines, before its ending
    busy_ = false;
    rate_timer_->stop();
    rate_.reset();
    meter_.reset();
    _set_rate_text({});
    if (options_.keep_awake && !run_name_.isEmpty()) options_.keep_awake->release();
    // The worker's last act was posting this handler, so the join returns at once.
    if (_thread.joinable()) _thread.join();
    _set_busy(false);
    // A bar over several stages ends with each of them at the value.
    const int stages = bar_run_.stages;
    w_.progress->setRange(0, bar_maximum_ * stages);
    w_.progress->setValue(static_cast<int>(std::min<long long>(1LL * bar_value * stages, INT_MAX)));
}

void PhotographerDesktopApp::_show_rate() {
    if (!rate_) return;
    if (meter_) {
        rate_->sample(options_.clock(), meter_->moved(), meter_->done(), meter_->expected());
    } else {
        // A compression's line "[{index}/{count}]" comes before its file, so index - 1 are done.
        const long long done = std::max(0LL, bar_run_.last_count.value_or(1) - 1);
        rate_->sample(options_.clock(), done, done, bar_run_.last_total.value_or(0));
    }
    _set_rate_text(rate_->text());
}

void PhotographerDesktopApp::_set_rate_text(const QString& text) {
    // Hidden while empty, so that an idle bar spans the window; shown, it is wide enough for the
    // usual texts (main_window.cpp), so the bar does not twitch as they change.
    w_.rate_label->setText(text);
    w_.rate_label->setVisible(!text.isEmpty());
}

void PhotographerDesktopApp::_notify_run_end(const QString& text) {
    if (!options_.notifier || root->isActiveWindow()) return;
    if (options_.clock() - task_started_ <= LONG_RUN) return;
    options_.notifier->notify(QStringLiteral("Kestrova"), text);
}

ProgressCallback PhotographerDesktopApp::_progress_poster() const {
    return [channel = channel_,
            self = const_cast<PhotographerDesktopApp*>(this)](const std::string& message) {
        channel->post_to_ui([self, text = qs(message)] { self->_on_progress(text); });
    };
}

CancelCheck PhotographerDesktopApp::_cancel_reader() const {
    return [cancel = _cancel] { return cancel->load(); };
}

}  // namespace kestrova::app
