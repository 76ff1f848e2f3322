#pragma once

#include <QString>

#include "app/dialogs.h"
#include "uploader/run/summary.h"

namespace kestrova::app {

// How the window tells a finished run, from its summary alone. drive: an import from Google
// Drive rather than an upload from this PC.

// The status line's digest: "Finished — 39 uploaded, 1 failed in 1m 2s".
QString run_digest(const uploader::UploadSummary& summary);

// What the desktop is told when a long run ends while the window is not in front.
QString run_end_notice(const uploader::UploadSummary& summary, bool drive);

// The report dialog's title, texts and failures; the receipt's buttons are the caller's.
RunReport run_report(const uploader::UploadSummary& summary, bool drive);

}  // namespace kestrova::app
