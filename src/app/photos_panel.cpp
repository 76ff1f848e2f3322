// The Photos card: local folder or Google Drive folder, the Drive scan, and the upload run.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/path_text.h"
#include "app/photographer_desktop_app.h"
#include "files/image_files.h"
#include "settings/config.h"
#include "uploader/delivery.h"
#include "uploader/drive_import.h"
#include "uploader/event_service.h"
#include "uploader/folder_upload.h"
#include "uploader/upload_plan.h"

namespace kestrova::app {

namespace {

// Gathers photos from one of two sources, a local folder or a scanned Drive folder, and turns them
// into an upload run. Both sources keep their last choice in state_, so switching between them
// loses nothing; _using_drive() decides which one counts. The scan and the upload each need a
// validated assignment and follow one path: checks on the UI side, then _start_task with a worker
// that holds copies of its input, then a handler that calls _end_task before it reports. A scan
// only fills state_.drive_images; start_upload later reads that list, asks for confirmation and
// hands over to _on_complete.
const QString SCAN_FAILED = QStringLiteral("The Google Drive scan failed. Scan the folder again.");

QString drive_count_text(const std::string& folder_name, std::size_t count) {
    return QStringLiteral("Google Drive \"%1\": %2 image file(s) found (including subfolders)")
        .arg(qs(folder_name))
        .arg(count);
}

std::vector<std::filesystem::path> list_images(const std::filesystem::path& folder) {
    try {
        return collect_image_files(folder);
    } catch (const std::exception&) {
        return {};  // a folder that cannot be listed holds no image files
    }
}

// The photos a run will fail without sending them, by why.
struct Unsent {
    // Every count starts at zero, so a caller may fill in just the reasons it knows. The local
    // folder branch of start_upload sets same_name alone, and unsent_lines then prints nothing for
    // the other three.
    std::size_t same_name = 0, same_local_file = 0, windows_name = 0, not_photo_type = 0;
};

Unsent unsent_entries(const std::vector<uploader::DriveEntry>& images) {
    using uploader::PlanDecision;
    // The plan is made only to count refusals for the confirmation text. The run itself receives
    // the whole scanned list, not this plan.
    const uploader::UploadPlan plan = uploader::plan_drive(images, "");
    return {.same_name = plan.count(PlanDecision::same_name),
            .same_local_file = plan.count(PlanDecision::same_local_file),
            .windows_name = plan.count(PlanDecision::name_refused),
            .not_photo_type = plan.count(PlanDecision::not_photo_type)};
}

// An exception becomes an empty plan, so start_upload sees zero photos and stops at its "No image
// files found" warning instead of letting the error escape into the click handler.
uploader::UploadPlan plan_images(const std::filesystem::path& folder) {
    try {
        return uploader::plan_folder(folder);
    } catch (const std::exception&) {
        return {};  // a folder that cannot be listed holds no image files
    }
}

// The confirmation's warning about the photos that will not be sent: one line for each reason,
// nothing when every photo goes.
QString unsent_lines(const Unsent& unsent) {
    // Each line brings its own leading line break, because the result is placed directly after the
    // question mark of the confirmation. With same_name = 2 and windows_name = 1 the result is two
    // lines, "2 photos share a name…" and "1 photo has a name…"; with all counts at zero it is
    // empty and the question stays unchanged. The singular texts have no %1, so they skip arg().
    const auto line = [](std::size_t count, const char* one, const char* many) {
        if (count == 0) return QString();
        return u'\n' + (count == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many).arg(count));
    };
    return line(unsent.same_name, "1 photo shares a name with another photo and will not be sent.",
                "%1 photos share a name with another photo and will not be sent.") +
           line(unsent.same_local_file,
                "1 photo differs from another only in letter case or accents (one file on Windows "
                "and macOS) and will not be sent.",
                "%1 photos differ from another only in letter case or accents (one file on "
                "Windows and macOS) and will not be sent.") +
           line(unsent.windows_name,
                "1 photo has a name Windows does not allow and will not be sent.",
                "%1 photos have names Windows does not allow and will not be sent.") +
           line(unsent.not_photo_type,
                "1 file is not a photo type this program uploads and will not be sent.",
                "%1 files are not a photo type this program uploads and will not be sent.");
}

}  // namespace

// Lists the folder afresh on each call and keeps no cached number. A folder that cannot be listed
// counts as 0.
int PhotographerDesktopApp::_count_images(const std::filesystem::path& folder) const {
    return static_cast<int>(list_images(folder).size());
}

void PhotographerDesktopApp::choose_folder() {
    const auto chosen = _choose_folder(QStringLiteral("Select photo folder"), "photos");
    // Without a choice the earlier folder, its count and the button stay as they were.
    if (!chosen) return;
    const std::filesystem::path folder = path_from_qstring(*chosen);
    state_.folder_path = folder;
    const QString shown = qstring_from_path(folder);
    w_.folder_label->set_full_text(shown);
    const int count = _count_images(folder);
    w_.file_count_label->set_full_text(QStringLiteral("%1 image file(s) found").arg(count));
    _append_log(QStringLiteral("Selected folder: %1 (%2 images)").arg(shown).arg(count));
    _refresh_upload_button();
    // Starts the validation early when the fields allow it, since start_upload refuses to go on
    // without a result. An existing validation is kept.
    if (state_.validation.is_null() && _assignment_fields_ready()) validate_assignment(true);
}

void PhotographerDesktopApp::_sync_upload_source_ui() {
    // Both rows sit in fixed places between the Source row and the count line; showing one and
    // hiding the other keeps that order whichever way the switch goes.
    if (_using_drive()) {
        w_.upload_local_frame->hide();
        w_.upload_drive_frame->show();
        // The failure handler empties the image list when it sets drive_scan_failed, and a
        // finished scan clears that flag, so a stale count can't hide a failure. The prompt is
        // left for when there are neither images nor a failure.
        w_.file_count_label->set_full_text(
            !state_.drive_images.empty()
                ? drive_count_text(state_.drive_folder_name, state_.drive_images.size())
            : state_.drive_scan_failed
                ? SCAN_FAILED
                : QStringLiteral("Paste a Google Drive folder URL and scan it first."));
    } else {
        w_.upload_drive_frame->hide();
        w_.upload_local_frame->show();
        // The folder is listed again here, so the count reflects files added or removed since it
        // was chosen. With no folder chosen the line is blank.
        w_.file_count_label->set_full_text(
            state_.folder_path
                ? QStringLiteral("%1 image file(s) found").arg(_count_images(*state_.folder_path))
                : QString());
    }
    _refresh_upload_button();
}

// Checks run in a fixed order: no other task, a validated assignment, then a URL. Only after all
// three does the background scan start, and its result comes back through _finish_drive_scan,
// _finish_drive_cancelled or the failure handler.
void PhotographerDesktopApp::scan_drive_folder() {
    if (_is_busy()) {
        options_.dialogs->info(QStringLiteral("Busy"),
                               QStringLiteral("A task is already running."));
        return;
    }
    // Validation started here does not lead on to the scan: the method returns, and the
    // photographer has to press scan again once the assignment is known.
    if (state_.validation.is_null()) {
        if (_assignment_fields_ready()) {
            validate_assignment(true);
            _set_status(QStringLiteral("Validating assignment — scan again when ready."));
        } else {
            options_.dialogs->warning(QStringLiteral("Google Drive"),
                                      QStringLiteral("Validate your event code and email first."));
        }
        return;
    }
    // Trimming drops blanks picked up while pasting, and makes a field of only spaces count as
    // empty.
    const QString url = w_.drive_url_entry->text().trimmed();
    if (url.isEmpty()) {
        options_.dialogs->warning(QStringLiteral("Google Drive"),
                                  QStringLiteral("Paste a Google Drive folder URL first."));
        return;
    }
    const QString scanning = QStringLiteral("Scanning Google Drive folder…");
    // The worker captures plain strings taken from the fields now, and not the window, because Qt
    // widgets may only be used on the UI thread. Edits made to the fields during the scan
    // therefore don't affect it.
    _start_task(
        {.status = scanning,
         .log_line = scanning,
         .running = QStringLiteral("A Google Drive scan"),
         // A failed scan leaves no result behind, so Start upload cannot import a folder that
         // the photographer may have meant to replace.
         .on_failure =
             [this] {
                 state_.drive_images.clear();
                 state_.drive_folder_name.clear();
                 state_.drive_scan_failed = true;
                 // The count line is shared with the local folder, so the failure is written there
                 // only while Drive is the chosen source. Otherwise drive_scan_failed remembers
                 // it, and _sync_upload_source_ui shows it after the switch back.
                 if (_using_drive()) w_.file_count_label->set_full_text(SCAN_FAILED);
             }},
        [cancel_check = _cancel_reader(),
         code = w_.event_code_entry->text().trimmed().toStdString(),
         email = w_.email_entry->text().trimmed().toStdString(), folder_url = url.toStdString()] {
            // This is the uploader's free function, not the method around it. The cancel flag is
            // read only after it returns, so a cancel takes effect once the service has answered.
            const nlohmann::json result = uploader::scan_drive_folder(code, email, folder_url);
            // A scan cancelled while the service worked is dropped, whatever it answered.
            return cancel_check() ? std::nullopt : std::optional(uploader::read_drive_scan(result));
        },
        [this](const std::optional<uploader::DriveScan>& scan) {
            // An empty optional means cancelled. Failures take the on_failure route above and
            // don't arrive here.
            if (scan) {
                _finish_drive_scan(*scan);
            } else {
                _finish_drive_cancelled();
            }
        });
}

void PhotographerDesktopApp::_finish_drive_scan(const uploader::DriveScan& scan) {
    _end_task();
    state_.drive_folder_name = scan.folder_name;
    // Replaces the earlier list even when the new one is empty, so start_upload can't import the
    // images of a folder scanned before.
    state_.drive_images = scan.images;
    state_.drive_scan_failed = false;
    const std::string& account = scan.service_account_email;
    // The leading space belongs to the part itself: it follows the full stop of the message, and
    // without an account nothing trails behind.
    const QString account_part =
        account.empty() ? QString() : QStringLiteral(" System account: %1.").arg(qs(account));
    const QString folder_name = qs(state_.drive_folder_name);
    const std::size_t count = state_.drive_images.size();
    const QString message =
        count > 0 ? QStringLiteral(
                        "Scanned Google Drive folder \"%1\": %2 image(s) including "
                        "subfolders.%3")
                        .arg(folder_name)
                        .arg(count)
                        .arg(account_part)
                  : QStringLiteral("Scanned Google Drive folder \"%1\": no image files found.%2")
                        .arg(folder_name, account_part);
    w_.file_count_label->set_full_text(drive_count_text(state_.drive_folder_name, count));
    _set_status(message);
    _append_log(message);
    _refresh_upload_button();
}

// Leaves the images, folder name and failure flag untouched, so the result of an earlier scan can
// still be imported after a cancel. A failed scan, by contrast, clears them.
void PhotographerDesktopApp::_finish_drive_cancelled() {
    _end_task();
    _set_status(QStringLiteral("Google Drive scan cancelled."));
    _append_log(QStringLiteral("Google Drive scan cancelled."));
    _refresh_upload_button();
}

void PhotographerDesktopApp::start_upload() {
    if (_is_busy()) return;
    if (state_.validation.is_null()) {
        if (_assignment_fields_ready()) {
            validate_assignment(true);
            _set_status(
                QStringLiteral("Validating assignment — click Start upload again when ready."));
        } else {
            options_.dialogs->warning(
                QStringLiteral("Upload"),
                QStringLiteral("Enter your 8-digit event code and full email, then validate your "
                               "assignment."));
        }
        return;
    }
    // Read once and captured by the worker and the completion handler, so switching the source
    // during the run changes neither what is sent nor how the result is titled.
    const bool drive = _using_drive();
    const uploader::Assignment assignment = uploader::read_assignment(state_.validation);
    const QString event_name = qs(assignment.event_name.value_or(""));
    std::size_t count = 0;
    QString question;
    if (drive) {
        if (state_.drive_images.empty()) {
            options_.dialogs->warning(QStringLiteral("Upload"),
                                      QStringLiteral("Scan a Google Drive folder first."));
            return;
        }
        count = state_.drive_images.size();
        // The count goes in first by itself, then the three texts in a single arg() call. That
        // call replaces all markers in one pass, so a folder or event name that contains something
        // like "%4" is shown as it is.
        question = QStringLiteral(
                       "Import %1 Google Drive photo(s) from \"%2\" to \"%3\"?%4\n\nPhotos are "
                       "downloaded to this PC first, then uploaded with the normal fast uploader. "
                       "Already-uploaded names are skipped. The event admin will generate "
                       "thumbnails later.")
                       .arg(count)
                       .arg(qs(state_.drive_folder_name), event_name,
                            unsent_lines(unsent_entries(state_.drive_images)));
    } else {
        if (!state_.folder_path) {
            options_.dialogs->warning(QStringLiteral("Upload"),
                                      QStringLiteral("Choose a photo folder first."));
            return;
        }
        // This plan serves the empty check and the question. The worker gets just the folder path,
        // not the list of photos found here.
        const uploader::UploadPlan plan = plan_images(*state_.folder_path);
        count = plan.photos.size();
        if (count == 0) {
            options_.dialogs->warning(
                QStringLiteral("Upload"),
                QStringLiteral("No image files found in the selected folder."));
            return;
        }
        question =
            QStringLiteral(
                "Upload %1 photo(s) to \"%2\"?%3\n\nOnly originals are uploaded. The "
                "event admin will generate thumbnails and run search indexing later.")
                .arg(count)
                .arg(event_name,
                     unsent_lines({.same_name = plan.count(uploader::PlanDecision::same_name)}));
    }
    // Up to this point nothing of the run has been set up, so a "no" simply returns and leaves the
    // chosen source ready for another try.
    if (!options_.dialogs->ask_yes_no(QStringLiteral("Start upload"), question,
                                      Dialogs::DefaultAnswer::yes))
        return;

    const QString source =
        drive ? QStringLiteral("Google Drive \"%1\"").arg(qs(state_.drive_folder_name))
              : QStringLiteral("this PC");
    // A new meter for each run, so its figures don't carry over from the last one.
    meter_ = std::make_shared<uploader::TransferMeter>();
    // Until the window reads the events' fields, its progress arrives as their text.
    uploader::Delivery delivery =
        uploader::make_delivery(w_.event_code_entry->text().trimmed().toStdString(),
                                w_.email_entry->text().trimmed().toStdString(), assignment);
    delivery.cancel_check = _cancel_reader();
    delivery.on_event = text_sink(_progress_poster());
    // Delivery holds a bare pointer, so something else must keep the meter alive. The worker
    // captures the shared pointer as well for that reason, though its body never uses it; without
    // that capture, replacing meter_ or destroying the window could leave the pointer dangling.
    delivery.meter = meter_.get();
    // A Drive import has two stages, download and upload, against one for a local folder. The cap
    // of INT_MAX / 2 leaves room to double the maximum: 1073741823 times 2 is 2147483646, which
    // still fits an int.
    _start_task(
        {.bar_maximum = static_cast<int>(std::min<std::size_t>(count, INT_MAX / 2)),
         .bar_stages = drive ? 2 : 1,
         .rate = RunRate::Unit::bytes,
         .log_line = QStringLiteral("Upload started — %1 file(s) from %2 (adaptive workers, "
                                    "default max %3)")
                         .arg(count)
                         .arg(source)
                         .arg(config::settings().upload_workers),
         .run_name = drive ? QStringLiteral("Import") : QStringLiteral("Upload"),
         .running = drive ? QStringLiteral("A Google Drive import") : QStringLiteral("An upload")},
        [drive, meter = meter_, delivery = std::move(delivery),
         images = drive ? state_.drive_images : std::vector<uploader::DriveEntry>(),
         folder_name = state_.drive_folder_name,
         folder = drive ? std::filesystem::path() : *state_.folder_path] {
            // For Drive the captured folder is an empty path, because state_.folder_path may be
            // unset and must not be dereferenced then. For a local folder the image list is empty
            // instead.
            return drive ? uploader::upload_drive_images(images, folder_name, delivery)
                         : uploader::upload_folder(folder, delivery);
        },
        [this, drive](const uploader::UploadSummary& summary) { _on_complete(summary, drive); });
}

void PhotographerDesktopApp::_on_complete(const uploader::UploadSummary& summary, bool drive) {
    // total_files is wider than int, so it is clamped before the cast rather than allowed to wrap.
    _end_task(static_cast<int>(std::min<long long>(summary.total_files, INT_MAX)));
    const QString report = qs(uploader::format_summary(summary));
    // True only for a full run where every outcome was a skip: 0 uploaded, 0 failed and 40 skipped
    // gives "nothing new: 40 already delivered". With 0 skipped as well, the ordinary "0 uploaded,
    // 0 failed" text is used.
    const bool nothing_new =
        !summary.cancelled && summary.uploaded == 0 && summary.failed == 0 && summary.skipped > 0;
    _set_status(
        nothing_new
            ? QStringLiteral("Finished — nothing new: %1 already delivered").arg(summary.skipped)
            : QStringLiteral("%1 — %2 uploaded, %3 failed in %4s")
                  .arg(summary.cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Finished"))
                  .arg(summary.uploaded)
                  .arg(summary.failed)
                  .arg(static_cast<long long>(summary.elapsed_seconds)));
    _notify_run_end(QStringLiteral("%1 %2: %3 delivered, %4 failed")
                        .arg(run_name_, summary.cancelled ? QStringLiteral("cancelled")
                                                          : QStringLiteral("finished"))
                        .arg(summary.uploaded)
                        .arg(summary.failed));
    _append_log(QString());
    _append_log(report);
    // A run that lost photos, or could not confirm what arrived, never reads as complete.
    const bool problems = summary.failed > 0 || !summary.delivery_note.empty();
    const QString run = drive ? QStringLiteral("Import") : QStringLiteral("Upload");
    // Cancelled wins over problems in the title, so a cancelled run with 3 failures reads "Upload
    // cancelled". The problems flag is still passed to the report as true.
    const QString title = summary.cancelled ? run + QStringLiteral(" cancelled")
                          : problems        ? run + QStringLiteral(" finished with problems")
                                            : run + QStringLiteral(" complete");
    // The failures are cleared on a copy, so the overview is formatted without them while the full
    // report keeps them. The dialog gets them separately, one "filename: error" entry each.
    uploader::UploadSummary without_failures = summary;
    without_failures.failures.clear();
    QStringList failures;
    for (const auto& failure : summary.failures) {
        failures.push_back(qs(failure.filename + ": " + failure.error));
    }
    options_.dialogs->report({.title = title,
                              .problems = problems,
                              .text = report,
                              .overview = qs(uploader::format_summary(without_failures)),
                              .failures = failures});
}

}  // namespace kestrova::app
