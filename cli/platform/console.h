#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The console calls the command line needs, one implementation file per system family; nothing
// else in the command line includes a system header.
namespace kestrova::cli::platform {

// The program's arguments as UTF-8 text. Windows hands main its arguments in the ANSI code page,
// where a folder named in another script is lost; there they are read wide from the system.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// True when stderr is a terminal that understands redrawing a line.
bool stderr_is_live_terminal();

// The width in columns of the terminal that stream writes to; 80 when it cannot be told.
int terminal_width(std::FILE* stream);

// From now on the first Ctrl-C or termination request calls on_first, on a thread of its own, and
// the next ends the process at once with second_status.
void handle_interrupts(void (*on_first)(), int second_status);

}  // namespace kestrova::cli::platform
