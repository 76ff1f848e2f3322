#include "progress_output.h"

#include <cstdlib>

#include "interrupts.h"

namespace kestrova::cli {

namespace {

// The start of a failure line of either run, e.g. "[3/10] FAIL — a.jpg: …".
bool is_failure_line(const std::string& text) {
    return text.find("] FAIL") != std::string::npos;
}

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
    std::lock_guard lock(mutex_);
    meter_ = meter;
}

ProgressCallback ProgressOutput::callback() {
    return [this](const std::string& text) { message(text); };
}

void ProgressOutput::message(const std::string& text) {
    std::lock_guard lock(mutex_);
    const auto count = progress_count(text);
    if (!live_) {
        std::fprintf(stream_, "%s\n", text.c_str());
        std::fflush(stream_);
        return;
    }
    if (!count || is_failure_line(text)) {
        clear_line();
        std::fprintf(stream_, "%s\n", text.c_str());
        // Before the first progress line there is nothing to show but the message just printed.
        if (!count && !stage_started_) {
            std::fflush(stream_);
            return;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (count) {
        const std::size_t slash = text.find('/');
        const long long total = std::atoll(text.c_str() + slash + 1);
        // A count that goes back starts a new stage (a Drive import's uploads after its
        // downloads); the rate is measured from the first line of the stage.
        if (!stage_started_ || *count < progress_.done) {
            stage_started_ = true;
            progress_.done_at_start = *count - 1;
            total_seen_at_ = now;
        }
        progress_.total = total;
        progress_.done = *count;
        progress_.seconds = std::chrono::duration<double>(now - total_seen_at_).count();
        if (meter_ != nullptr) {
            byte_rate_.add(now, meter_->moved());
            progress_.bytes_per_second = byte_rate_.per_second();
        }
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
    std::lock_guard lock(mutex_);
    if (!live_) return;
    clear_line();
    std::fflush(stream_);
}

}  // namespace kestrova::cli
