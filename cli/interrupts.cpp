#include "interrupts.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "exit_status.h"
#include "platform/console.h"
#include "progress_output.h"

namespace kestrova::cli {

namespace {

// The cancel flag, read by the engine's threads.
std::atomic<bool> cancel_flag{false};

constexpr const char* NOTICE =
    "Stopping: photos being sent finish first. Press Ctrl-C again to stop at once.";

// The output the notice goes through; held while the notice is written, so the output cannot go
// away under it.
std::mutex notice_mutex;
ProgressOutput* notice_output = nullptr;

void on_first_interrupt() {
    cancel_flag.store(true);
    std::lock_guard lock(notice_mutex);
    if (notice_output != nullptr) {
        notice_output->notice(NOTICE);
    } else {
        std::fprintf(stderr, "%s\n", NOTICE);
        std::fflush(stderr);
    }
}

}  // namespace

void install_interrupt_handlers() {
    platform::handle_interrupts(on_first_interrupt, EXIT_CANCELLED);
}

void route_interrupt_notice(ProgressOutput* output) {
    std::lock_guard lock(notice_mutex);
    notice_output = output;
}

bool cancel_requested() {
    return cancel_flag.load();
}

CancelCheck cancel_check() {
    return [] { return cancel_requested(); };
}

}  // namespace kestrova::cli
