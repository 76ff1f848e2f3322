#if !defined(_WIN32)

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <QSocketNotifier>
#include <QWidget>

#include "app/platform/termination.h"

namespace kestrova::app {

namespace {

// A signal handler may only do async-signal-safe work: it writes one byte into a socket pair
// whose other end the event loop watches.
int signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[0], &byte, 1);
}

}  // namespace

void close_on_termination_request(QWidget* window) {
    if (signal_pipe[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signal_pipe[1], &byte, 1);
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace kestrova::app

#endif
