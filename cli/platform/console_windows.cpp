/*
 * Implements the console calls for Windows: arguments are read wide from the system and converted
 * to UTF-8, and terminal questions are answered for stderr. Interrupts go through two file-level
 * variables, because a signal handler gets no context of its own. handle_interrupts fills both
 * before it registers the handler that reads them.
 */
#if defined(_WIN32)

#include <windows.h>
//
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/console.h"
#include "text/utf8_path.h"

namespace kestrova::cli::platform {

namespace {

void (*first_interrupt)() = nullptr;
int second_interrupt_status = 0;

// The console runs control handlers on a thread of their own.
extern "C" void on_interrupt(int) {
    static std::atomic<int> count{0};
    if (count.fetch_add(1) > 0) std::_Exit(second_interrupt_status);
    first_interrupt();
    // The C runtime puts the default action back when it delivers a signal, so the handler
    // registers itself again for the next Ctrl-C to reach the count above.
    std::signal(SIGINT, on_interrupt);
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_of(std::filesystem::path(wide[i])));
    LocalFree(wide);
    return arguments;
}

bool stderr_is_live_terminal() {
    return _isatty(_fileno(stderr));
}

int terminal_width(std::FILE* stream) {
    (void)stream;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // Both edges belong to the window: Left 0 and Right 119 make 120 columns.
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

void handle_interrupts(void (*on_first)(), int second_status) {
    first_interrupt = on_first;
    second_interrupt_status = second_status;
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
}

}  // namespace kestrova::cli::platform

#endif
