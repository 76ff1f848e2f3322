#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "progress.h"
#include "status_line.h"

namespace kestrova::cli {

// Where the engine's progress messages go: one line each on stderr, or, when stderr is a
// terminal, one status line redrawn in place, with the messages that are not progress lines (and
// the failures) kept above it.
class ProgressOutput {
  public:
    // live: redraw one status line (stderr is a terminal); otherwise plain lines.
    ProgressOutput(std::FILE* stream, bool live);
    ~ProgressOutput();

    // Average size of the run's files, so the status line can show MB/s.
    void set_bytes_per_file(double bytes);

    void message(const std::string& text);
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
    bool line_shown_ = false;
    bool stage_started_ = false;
};

using platform::stderr_is_live_terminal;

}  // namespace kestrova::cli
