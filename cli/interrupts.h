#pragma once

#include "run/progress.h"

namespace kestrova::cli {

class ProgressOutput;

// The first Ctrl-C (or a termination request) sets the cancel flag, as the window's Cancel
// button does, and lets the run end with its summary; a second Ctrl-C ends the process at once
// with status 130.
void install_interrupt_handlers();

bool cancel_requested();

// While a run shows its progress, the Ctrl-C notice is written through that output, under its
// lock and above its status line, instead of straight to stderr; nullptr ends that.
void route_interrupt_notice(ProgressOutput* output);

// Reads the cancel flag; safe from any thread.
CancelCheck cancel_check();

}  // namespace kestrova::cli
