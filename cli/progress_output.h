#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "run/progress.h"
#include "status_line.h"
#include "uploader/transfer_meter.h"

namespace kestrova::cli {

// Where the engine's progress messages go: one line each on stderr, or, when stderr is a
// terminal, one status line redrawn in place, with the messages that are not progress lines (and
// the failures) kept above it. While it lives, the Ctrl-C notice is written through it too.
class ProgressOutput {
  public:
    // live: redraw one status line (stderr is a terminal); otherwise plain lines.
    ProgressOutput(std::FILE* stream, bool live);
    ~ProgressOutput();

    // The run's byte counter, which the status line's MB/s is read from; without one it shows
    // files per second.
    void set_meter(const uploader::TransferMeter* meter);

    void message(const std::string& text);
    // A line written from another thread (the Ctrl-C notice): kept above the status line, which
    // is drawn again below it.
    void notice(const std::string& text);
    ProgressCallback callback();

    // Clears the status line, so the report starts on a clean line.
    void finish();

  private:
    void draw();
    void clear_line();

    std::FILE* stream_;
    bool live_;
    std::mutex mutex_;
    RunProgress progress_;
    std::chrono::steady_clock::time_point total_seen_at_;
    const uploader::TransferMeter* meter_ = nullptr;
    RecentRate byte_rate_;
    bool line_shown_ = false;
    bool stage_started_ = false;
};

using platform::stderr_is_live_terminal;

}  // namespace kestrova::cli
