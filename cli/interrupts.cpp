#include "interrupts.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "exit_status.h"
#include "progress_output.h"

namespace kestrova::cli {

namespace {

// The cancel flag, read by the engine's threads.
std::atomic<bool> cancel_flag{false};

#if !defined(_WIN32)
void on_first_interrupt() {
    cancel_flag.store(true);
    const char* notice =
        "Stopping: photos being sent finish first. Press Ctrl-C again to stop at once.\n";
    std::fputs(stderr_is_live_terminal() ? (std::string("\r\x1b[K") + notice).c_str() : notice,
               stderr);
    std::fflush(stderr);
}
#else
extern "C" void on_interrupt(int) {
    static std::atomic<int> count{0};
    if (count.fetch_add(1) > 0) std::_Exit(EXIT_CANCELLED);
    cancel_flag.store(true);
    std::signal(SIGINT, on_interrupt);
}
#endif

}  // namespace

void install_interrupt_handlers() {
#if defined(_WIN32)
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
#else
    // The signals are taken by one thread of their own: no other thread is interrupted in a
    // system call (a transfer in progress), and the handling may do more than a handler could.
    // Threads started later inherit the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        for (int seen = 0;; ++seen) {
            int number = 0;
            if (sigwait(&signals, &number) != 0) continue;
            if (seen > 0) std::_Exit(EXIT_CANCELLED);
            on_first_interrupt();
        }
    }).detach();
#endif
}

bool cancel_requested() {
    return cancel_flag.load();
}

CancelCheck cancel_check() {
    return [] { return cancel_requested(); };
}

}  // namespace kestrova::cli
