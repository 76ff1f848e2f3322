// Background tasks: at most one at a time, on a thread of its own.
//
// Task protocol, all of it in _start_task / _run_task: a start clears _cancel, sets busy,
// prepares the bar, writes its start lines and hands the task worker every input by value. The
// worker calls its engine, whose progress messages are posted to _on_progress, and posts exactly
// one ending (the completion handler, or _on_error) as its last act. Posts from one thread arrive
// in order, so every progress message lands before the ending. The ending begins with _end_task,
// run by the runner itself rather than left to each handler: not busy any more, buttons back,
// bar determinate.
#include "app/task_runner.h"

#include <algorithm>
#include <climits>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "app/counts_text.h"
#include "app/form_widgets.h"
#include "app/path_text.h"
#include "app/progress_bar.h"
#include "app/status_log.h"
#include "platform/system.h"

namespace kestrova::app {

namespace {

// How often held progress lines are shown, at most: 25 times a second.
constexpr qint64 PROGRESS_FRAME_MS = 40;

}  // namespace

TaskRunner::TaskRunner(QWidget* root, StatusLog& status_log, std::shared_ptr<UiChannel> channel,
                       const AppOptions& options)
    : root_(root), status_log_(status_log), channel_(std::move(channel)), options_(options) {
    strip_ = std::make_unique<RunStrip>();
    progress_ = strip_->progress();
    rate_label_ = strip_->rate_label();

    progress_frame_ = new QTimer(this);
    progress_frame_->setSingleShot(true);
    connect(progress_frame_, &QTimer::timeout, this, [this] { _show_held_progress(); });
    rate_timer_ = new QTimer(this);
    rate_timer_->setInterval(1000);
    connect(rate_timer_, &QTimer::timeout, this, [this] { _show_rate(); });
    status_log_.set_before_write([this] { _show_held_progress(); });
}

TaskRunner::~TaskRunner() {
    status_log_.set_before_write({});
    _cancel->store(true);
    keep_awake(false);
    if (_thread.joinable()) _thread.detach();
}

void TaskRunner::_set_busy(bool busy) {
    for (const auto& follower : busy_followers_) follower(busy);
}

bool TaskRunner::may_close() {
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

void TaskRunner::cancel_task(const QString& text) {
    _cancel->store(true);
    // A run that is stopping has no time left to tell.
    if (busy_) {
        rate_timer_->stop();
        standing_.rate.clear();
        _show_strip();
    }
    status_log_._set_status(text);
    status_log_._append_log(text);
}

// A run can report hundreds of events a second: more than anyone can read, and showing each on
// its own (new status text, a log line, the bar, a repaint) would keep the window from answering
// on a busy machine. An event that arrives when nothing was shown for a frame is shown at once;
// events that come faster are held and shown together at the next frame: every line of them in
// the log, in order, the newest in the status line, the bar at the furthest count. Any other
// write to the status line or the log shows the held events first.
void TaskRunner::_on_progress(const ProgressEvent& event) {
    held_progress_.push_back(event);
    if (progress_frame_->isActive()) return;
    const qint64 since = progress_shown_.isValid() ? progress_shown_.elapsed() : PROGRESS_FRAME_MS;
    progress_frame_->start(static_cast<int>(std::max<qint64>(0, PROGRESS_FRAME_MS - since)));
}

void TaskRunner::_show_held_progress() {
    progress_frame_->stop();
    if (held_progress_.empty()) return;
    // Taken before writing: the writes below come back here through the status log, and find
    // nothing left to show.
    const std::vector<ProgressEvent> events = std::exchange(held_progress_, {});
    progress_shown_.start();
    // A photo's steps are not lines, and a retry is a log line only: the status line keeps
    // saying how the run stands.
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(events.size()));
    const ProgressEvent* status = nullptr;
    for (const ProgressEvent& event : events) {
        if (event.text.empty()) continue;
        lines.push_back(qs(event.text));
        if (event.count || !event.is_photo_step()) status = &event;
    }
    // A paused run's status line keeps saying so while the photos on their way finish.
    if (status != nullptr && status_from_lines_ && !standing_.paused) {
        status_log_._set_status(qs(status->text));
    }
    if (!lines.isEmpty()) status_log_._append_log(lines.join(u'\n'));
    for (const ProgressEvent& event : events) {
        _advance_bar(event);
        if (event.network == NetworkNews::waiting || event.network == NetworkNews::login_page) {
            standing_.network = event.network;
        } else if (event.network != NetworkNews::none) {
            standing_.network = NetworkNews::none;
        }
        if (event.count && event.count->stage == ProgressStage::upload && event.count->counts) {
            standing_.failed = std::max(standing_.failed, event.count->counts->failed);
        }
    }
    if (busy_) _show_strip();
    for (const auto& follower : progress_followers_) follower(events);
}

// The bar only moves forward, by the counted events of the task's stages. Each stage counts
// against what it has to do, which the photos skipped before it make smaller than the bar's
// share; they count as done. A compression's bar turns determinate at its first count. With no
// task running, a counted event shows its own count.
void TaskRunner::_advance_bar(const ProgressEvent& shown) {
    if (!shown.count || shown.count->total <= 0) return;
    const StageCount& event = *shown.count;
    BarRun& run = bar_run_;
    const auto found = std::find(run.stages.begin(), run.stages.end(), event.stage);
    if (busy_ && found == run.stages.end()) return;
    const long long stage = found == run.stages.end() ? 0 : found - run.stages.begin();
    if (static_cast<ProgressBar*>(progress_)->busy()) {
        if (!busy_) return;
        progress_->setRange(0, static_cast<int>(std::min<long long>(event.total, INT_MAX)));
        progress_->setValue(0);
    }
    run.last_done = event.done;
    run.last_total = event.total;
    if (busy_ && run.follows_total && event.total > progress_->maximum()) {
        progress_->setMaximum(static_cast<int>(std::min<long long>(event.total, INT_MAX)));
    }

    long long position = event.done;
    if (run.stages.size() > 1) {
        const long long share = bar_maximum_;
        const long long skipped_before = event.total <= share ? share - event.total : 0;
        position = stage * share + std::clamp(skipped_before + event.done, 0LL, share);
    }
    const int value = static_cast<int>(std::clamp<long long>(position, INT_MIN, INT_MAX));
    if (!busy_ || value > progress_->value()) progress_->setValue(value);
}

void TaskRunner::_on_error(const QString& message) {
    if (on_failure_) on_failure_();
    _end_task();
    if (!run_name_.isEmpty()) notify_run_end(run_name_ + QStringLiteral(" failed: ") + message);
    status_log_._set_status(QStringLiteral("Task failed"));
    status_log_._append_log(QStringLiteral("ERROR: ") + message);
    // The title says what failed: several kinds of task end here.
    options_.dialogs->error(
        failure_title_.isEmpty() ? QStringLiteral("Task failed") : failure_title_, message);
}

void TaskRunner::_set_bar_indeterminate() {
    // A range of 0..0 is the indeterminate bar; ProgressBar animates it.
    progress_->setRange(0, 0);
}

void TaskRunner::_run_task(const TaskStart& start, std::function<std::function<void()>()> work) {
    _cancel->store(false);
    busy_ = true;
    run_name_ = start.run_name;
    running_ = start.running;
    failure_title_ = start.failure_title;
    on_failure_ = start.on_failure;
    meter_ = start.meter;
    task_started_ = options_.clock();
    _set_busy(true);
    keep_awake(true);
    status_from_lines_ = start.status_from_lines;
    bar_run_ = {.stages = start.bar_stages, .follows_total = start.bar_follows_total};
    standing_ = {.state = start.state};
    const int stages = std::max<int>(1, static_cast<int>(start.bar_stages.size()));
    rate_.reset();
    strip_->clear();
    _show_strip();
    if (start.rate) {
        rate_.emplace(*start.rate);
        _show_rate();  // the first reading
        rate_timer_->start();
    }
    if (start.bar_maximum) {
        bar_maximum_ = *start.bar_maximum;
        progress_->setRange(0, bar_maximum_ * stages);
        progress_->setValue(0);
    } else {
        _set_bar_indeterminate();
    }
    if (!start.status.isEmpty()) status_log_._set_status(start.status);
    if (!start.log_line.isEmpty()) status_log_._append_log(start.log_line);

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

void TaskRunner::_end_task(std::optional<int> bar_value) {
    _show_held_progress();  // the run's last lines, before its ending
    busy_ = false;
    status_from_lines_ = true;
    rate_timer_->stop();
    rate_.reset();
    meter_.reset();
    standing_ = {};
    // The run's last count and failures stay beside the bar until the next task or event.
    strip_->set_state({});
    strip_->set_rate({});
    keep_awake(false);
    // The worker's last act was posting this handler, so the join returns at once.
    if (_thread.joinable()) _thread.join();
    _set_busy(false);
    // A bar over several stages ends with each of them at the value.
    const int stages = std::max<int>(1, static_cast<int>(bar_run_.stages.size()));
    // A bar that followed a growing total keeps what it grew to.
    int maximum = bar_maximum_ * stages;
    if (bar_run_.follows_total) maximum = std::max(maximum, progress_->maximum());
    if (!bar_value) {
        if (progress_->maximum() == 0) progress_->setRange(0, maximum);
        return;
    }
    const int value = static_cast<int>(std::min<long long>(1LL * *bar_value * stages, INT_MAX));
    progress_->setRange(0, bar_run_.follows_total ? std::max(maximum, value) : maximum);
    progress_->setValue(value);
}

long long TaskRunner::still_to_do() const {
    if (!bar_run_.last_total) return bar_maximum_;
    return std::max(0LL, *bar_run_.last_total - bar_run_.last_done.value_or(0));
}

void TaskRunner::reset_bar() {
    if (busy_) return;
    progress_->setValue(0);
    strip_->clear();
}

void TaskRunner::_show_rate() {
    if (!rate_) return;
    if (meter_) {
        rate_->sample(options_.clock(), meter_->moved(), meter_->done(), meter_->to_send(),
                      bar_run_.last_done.value_or(0));
    } else {
        // A compression's event for a file comes before its work, so index - 1 are done.
        const long long done = std::max(0LL, bar_run_.last_done.value_or(1) - 1);
        rate_->sample(options_.clock(), done, done, bar_run_.last_total.value_or(0), done);
    }
    standing_.rate = rate_->text();
    _show_strip();
}

void TaskRunner::set_paused(bool paused) {
    if (!busy_) return;
    standing_.paused = paused;
    _show_strip();
}

void TaskRunner::_show_strip() {
    if (!busy_) return;
    const BarRun& run = bar_run_;
    strip_->set_count(run.last_done.value_or(0), run.last_total.value_or(0));
    strip_->set_failed(standing_.failed);
    // While nothing can move, the figures give way to the reason and what is still to send.
    const QString still =
        count_text(still_to_do(), "photo", "photos") + QStringLiteral(" still to send");
    if (standing_.paused) {
        strip_->set_state(QStringLiteral("Paused — ") + still);
        strip_->set_rate({});
    } else if (standing_.network == NetworkNews::waiting) {
        strip_->set_state(QStringLiteral("Waiting for the network — ") + still);
        strip_->set_rate({});
    } else if (standing_.network == NetworkNews::login_page) {
        strip_->set_state(QStringLiteral("Login page — open a browser and sign in"));
        strip_->set_rate({});
    } else {
        strip_->set_state(standing_.state);
        strip_->set_rate(standing_.rate);
    }
}

void TaskRunner::notify_run_end(const QString& text) {
    if (!options_.notifier || root_->isActiveWindow()) return;
    if (options_.clock() - task_started_ <= LONG_RUN) return;
    options_.notifier->notify(QStringLiteral("Kestrova"), text);
}

void TaskRunner::notify_unless_active(const QString& text) {
    if (!options_.notifier || root_->isActiveWindow()) return;
    options_.notifier->notify(QStringLiteral("Kestrova"), text);
}

ProgressSink TaskRunner::progress_poster() const {
    return [channel = channel_, self = const_cast<TaskRunner*>(this)](const ProgressEvent& event) {
        channel->post_to_ui([self, event] { self->_on_progress(event); });
    };
}

CancelCheck TaskRunner::cancel_reader() const {
    return [cancel = _cancel] { return cancel->load(); };
}

void TaskRunner::keep_awake(bool awake) {
    // Only a named run keeps the computer awake, and only while busy.
    if (!options_.keep_awake || run_name_.isEmpty() || awake == awake_held_) return;
    if (awake && !busy_) return;
    awake_held_ = awake;
    if (awake) {
        options_.keep_awake->hold(run_name_ + QStringLiteral(" running"));
    } else {
        options_.keep_awake->release();
    }
}

}  // namespace kestrova::app
