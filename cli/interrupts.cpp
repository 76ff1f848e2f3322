#include "interrupts.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "exit_status.h"
#include "platform/console.h"

namespace kestrova::cli {

namespace {

// The cancel flag, read by the engine's threads.
std::atomic<bool> cancel_flag{false};

void on_first_interrupt() {
    cancel_flag.store(true);
    const char* notice =
        "Stopping: photos being sent finish first. Press Ctrl-C again to stop at once.\n";
    std::fputs(
        platform::stderr_is_live_terminal() ? (std::string("\r\x1b[K") + notice).c_str() : notice,
        stderr);
    std::fflush(stderr);
}

}  // namespace

void install_interrupt_handlers() {
    platform::handle_interrupts(on_first_interrupt, EXIT_CANCELLED);
}

bool cancel_requested() {
    return cancel_flag.load();
}

CancelCheck cancel_check() {
    return [] { return cancel_requested(); };
}

}  // namespace kestrova::cli
