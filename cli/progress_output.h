#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/console.h"
#include "run/progress.h"
#include "status_line.h"
#include "uploader/transfer/transfer_meter.h"

namespace kestrova::cli {

// Where the engine's progress events go: one line each on stderr, or, when stderr is a terminal,
// one status line redrawn in place from the counted events' fields, with the plain messages (and
// the failures) kept above it. While it lives, the Ctrl-C notice is written through it too.
class ProgressOutput {
  public:
    // live: redraw one status line (stderr is a terminal); otherwise plain lines.
    ProgressOutput(std::FILE* stream, bool live);
    ~ProgressOutput();

    // The run's byte counter, which the status line's MB/s is read from; without one it shows
    // files per second.
    void set_meter(const uploader::TransferMeter* meter);

    // The photos the run counts against, known from its plan: the status line shows them from
    // the start instead of 0/0 until the first photo is done.
    void expect_total(long long total);

    // A message of the command's own, shown as the engine's plain messages are.
    void message(const std::string& text);
    void event(const ProgressEvent& event);
    // A line written from another thread (the Ctrl-C notice): kept above the status line, which
    // is drawn again below it.
    void notice(const std::string& text);
    ProgressSink sink();

    // Clears the status line, so the report starts on a clean line.
    void finish();

  private:
    void draw();
    void clear_line();
    // While a live line is shown: every TICK, the bytes and the rate as the meter has them now,
    // so a long transfer moves the line before any photo is done.
    void tick_until_finished();
    void take_bytes(std::chrono::steady_clock::time_point now);
    void stop_ticking();

    std::FILE* stream_;
    bool live_;
    std::mutex mutex_;
    RunProgress progress_;
    std::chrono::steady_clock::time_point total_seen_at_;
    const uploader::TransferMeter* meter_ = nullptr;
    RecentRate byte_rate_;
    bool line_shown_ = false;
    std::optional<ProgressStage> stage_;  // of the last counted event
    std::condition_variable wake_;
    bool finished_ = false;
    std::thread ticker_;  // last: started once the members above exist
};

using platform::stderr_is_live_terminal;

}  // namespace kestrova::cli
