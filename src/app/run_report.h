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

// A run that sent the failed ones of a folder again, and where the whole folder stands after it:
// "5 sent again: 4 delivered, 1 failed; the folder: 39 of 40 delivered".
QString again_line(const uploader::UploadSummary& summary, long long folder_delivered,
                   long long folder_photos);

// The report dialog's title, texts and failures; the receipt's buttons are the caller's.
RunReport run_report(const uploader::UploadSummary& summary, bool drive);

}  // namespace kestrova::app
