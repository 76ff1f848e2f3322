#if !defined(_WIN32)

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/console.h"

namespace kestrova::cli::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

bool stderr_is_live_terminal() {
    const char* term = std::getenv("TERM");
    return isatty(STDERR_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
}

int terminal_width(std::FILE* stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void handle_interrupts(void (*on_first)(), int second_status) {
    // The signals are taken by one thread of their own: no other thread is interrupted in a
    // system call (a transfer in progress), and the handling may do more than a handler could.
    // Threads started later inherit the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, on_first, second_status] {
        for (int seen = 0;; ++seen) {
            int number = 0;
            if (sigwait(&signals, &number) != 0) continue;
            if (seen > 0) std::_Exit(second_status);
            on_first();
        }
    }).detach();
}

}  // namespace kestrova::cli::platform

#endif
