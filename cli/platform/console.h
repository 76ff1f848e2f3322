#pragma once

#include <cstdio>

// The console calls the command line needs, one implementation file per system family; nothing
// else in the command line includes a system header.
namespace kestrova::cli::platform {

// True when stderr is a terminal that understands redrawing a line.
bool stderr_is_live_terminal();

// The width in columns of the terminal that stream writes to; 80 when it cannot be told.
int terminal_width(std::FILE* stream);

// From now on the first Ctrl-C or termination request calls on_first, on a thread of its own, and
// the next ends the process at once with second_status.
void handle_interrupts(void (*on_first)(), int second_status);

}  // namespace kestrova::cli::platform
