#include "progress_output.h"

#include "interrupts.h"

namespace kestrova::cli {

namespace {

// How often a live status line is drawn again between events.
constexpr auto TICK = std::chrono::milliseconds(500);

}  // namespace

ProgressOutput::ProgressOutput(std::FILE* stream, bool live) : stream_(stream), live_(live) {
    route_interrupt_notice(this);
}

ProgressOutput::~ProgressOutput() {
    // First, so that no notice is being written through this output any more.
    route_interrupt_notice(nullptr);
    finish();
}

void ProgressOutput::set_meter(const uploader::TransferMeter* meter) {
    {
        std::lock_guard lock(mutex_);
        meter_ = meter;
    }
    if (live_ && meter != nullptr && !ticker_.joinable()) {
        ticker_ = std::thread([this] { tick_until_finished(); });
    }
}

void ProgressOutput::take_bytes(std::chrono::steady_clock::time_point now) {
    if (meter_ == nullptr) return;
    byte_rate_.add(now, meter_->moved());
    progress_.bytes_per_second = byte_rate_.per_second();
    progress_.bytes_moved = meter_->done();
    progress_.bytes_expected = meter_->to_send();
}

void ProgressOutput::tick_until_finished() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, TICK, [this] { return finished_; })) {
        // Nothing to show before the first photo is on its way.
        if (meter_ == nullptr || (meter_->done() == 0 && !stage_)) continue;
        const auto now = std::chrono::steady_clock::now();
        if (stage_) progress_.seconds = std::chrono::duration<double>(now - total_seen_at_).count();
        take_bytes(now);
        draw();
    }
}

void ProgressOutput::stop_ticking() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable() && ticker_.get_id() != std::this_thread::get_id()) ticker_.join();
}

void ProgressOutput::expect_total(long long total) {
    std::lock_guard lock(mutex_);
    if (!stage_) progress_.total = total;
}

ProgressSink ProgressOutput::sink() {
    return [this](const ProgressEvent& shown) { event(shown); };
}

void ProgressOutput::message(const std::string& text) {
    event(progress_message(text));
}

void ProgressOutput::event(const ProgressEvent& event) {
    std::lock_guard lock(mutex_);
    const std::string& text = event.text;
    // A photo's steps are not lines; a retry is a line like a message.
    if (text.empty() && event.photo) return;
    const bool counted = event.count.has_value();
    if (!live_) {
        std::fprintf(stream_, "%s\n", text.c_str());
        std::fflush(stream_);
        return;
    }
    const bool failed = event.photo && (event.photo->state == PhotoState::failed ||
                                        event.photo->state == PhotoState::refused);
    if (!counted || failed) {
        clear_line();
        std::fprintf(stream_, "%s\n", text.c_str());
        // Before the first counted event there is nothing to show but the message just printed.
        if (!counted && !stage_) {
            std::fflush(stream_);
            return;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (counted) {
        // A Drive import's uploads after its downloads start a new stage; the rate is measured
        // from the first event of the stage.
        const StageCount& count = *event.count;
        if (stage_ != count.stage) {
            stage_ = count.stage;
            progress_.done_at_start = count.done - 1;
            total_seen_at_ = now;
        }
        progress_.total = count.total;
        progress_.done = count.done;
        progress_.seconds = std::chrono::duration<double>(now - total_seen_at_).count();
        take_bytes(now);
    }
    progress_.last_message = text;
    draw();
}

void ProgressOutput::notice(const std::string& text) {
    std::lock_guard lock(mutex_);
    const bool redraw = line_shown_;
    clear_line();
    std::fprintf(stream_, "%s\n", text.c_str());
    if (redraw) {
        draw();
    } else {
        std::fflush(stream_);
    }
}

void ProgressOutput::draw() {
    std::fprintf(stream_, "\r%s\x1b[K",
                 format_status_line(progress_, platform::terminal_width(stream_)).c_str());
    std::fflush(stream_);
    line_shown_ = true;
}

void ProgressOutput::clear_line() {
    if (!line_shown_) return;
    std::fputs("\r\x1b[K", stream_);
    line_shown_ = false;
}

void ProgressOutput::finish() {
    stop_ticking();
    std::lock_guard lock(mutex_);
    if (!live_) return;
    clear_line();
    std::fflush(stream_);
}

}  // namespace kestrova::cli
