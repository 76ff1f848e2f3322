// Assignment validation and the remembered event code and email.
//
// Request protocol: every write of either field and every request started raises
// _validation_request_id. A request runs on a short-lived thread with the trimmed pair and its own
// id, and posts one outcome; the outcome is applied only while its id is still the newest, so a
// superseded request is dropped without a trace.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/path_text.h"
#include "app/photographer_desktop_app.h"
#include "uploader/assignment_rules.h"
#include "settings/prefs_file.h"
#include "uploader/event_service.h"
#include "uploader/http.h"
#include "uploader/service_records.h"

namespace kestrova::app {

namespace {

// Turns the text of the code and email fields into a confirmed assignment record, or into a reason
// why there is none. An edit drops the record and disables the upload button; leaving a field or
// pressing a commit key queues a silent check. The check tests the shape of both fields, asks the
// service on a worker thread and posts the answer back to the UI thread, where it ends in
// _on_validated or _on_validation_error. state_.validation holds the shared result: null means
// that nothing is confirmed.
const QString VALIDATED_STATUS =
    QStringLiteral("Assignment validated. Choose photos and start upload.");

}  // namespace

bool PhotographerDesktopApp::_email_looks_complete() const {
    return email_looks_complete(w_.email_entry->text().toStdString());
}

bool PhotographerDesktopApp::_assignment_fields_ready() const {
    return event_code_looks_complete(w_.event_code_entry->text().toStdString()) &&
           _email_looks_complete();
}

// An answer still on its way belongs to the old text, so the id goes up together with the loss of
// the record. With request 5 running, one typed digit makes the id 6 and answer 5 no longer
// matches.
void PhotographerDesktopApp::_on_assignment_fields_changed() {
    ++state_._validation_request_id;
    state_.validation = nullptr;
    w_.upload_btn->setEnabled(false);
    w_.validation_label->set_full_text(
        _assignment_fields_ready() ? QStringLiteral("Tab out of email or click Validate assignment")
                                   : QStringLiteral("Enter 8-digit event code and full email"));
    // The status line must not go on claiming an assignment that the edit just cleared; it shows
    // what the label shows until something else writes it.
    if (status_follows_fields_ || w_.status_label->text() == VALIDATED_STATUS) {
        _set_status(w_.validation_label->text());
        // Set after the write, so the flag is true on return whatever _set_status does with it.
        // Later edits need it: by then the status line holds a hint and no longer
        // VALIDATED_STATUS.
        status_follows_fields_ = true;
    }
}

// A zero timer fires once control is back in the event loop, so the check runs after the focus
// change has been handled.
void PhotographerDesktopApp::_on_field_focus_out_validate() {
    QTimer::singleShot(0, this, [this] { _schedule_auto_validate(); });
}

void PhotographerDesktopApp::_on_assignment_commit_key() {
    QTimer::singleShot(0, this, [this] { _schedule_auto_validate(); });
}

void PhotographerDesktopApp::_schedule_auto_validate() {
    if (_is_busy()) return;
    // An edit sets the record to null, so a record still here covers the pair in the fields, and
    // tabbing through them asks nothing again.
    if (!state_.validation.is_null()) return;
    if (_assignment_fields_ready()) validate_assignment(true);
}

void PhotographerDesktopApp::validate_assignment(bool silent) {
    const QString event_code = w_.event_code_entry->text().trimmed();
    const QString email = w_.email_entry->text().trimmed();
    if (!event_code_looks_complete(event_code.toStdString())) {
        if (silent) {
            w_.validation_label->set_full_text(QStringLiteral("Enter the 8-digit event code"));
        } else {
            options_.dialogs->error(QStringLiteral("Validation"), qs(EVENT_CODE_NOT_READY));
        }
        return;
    }
    if (!_email_looks_complete()) {
        if (silent) {
            w_.validation_label->set_full_text(QStringLiteral("Enter your full email address"));
        } else {
            options_.dialogs->error(QStringLiteral("Validation"), qs(EMAIL_NOT_READY));
        }
        return;
    }
    // Taken after the field checks: a refused call starts no request and leaves the id alone.
    const long long request_id = ++state_._validation_request_id;
    _set_status(QStringLiteral("Validating assignment…"));
    w_.validation_label->set_full_text(QStringLiteral("Checking assignment…"));
    w_.upload_btn->setEnabled(false);

    // The worker gets copies of the strings because widgets may be used only on the UI thread. It
    // does not use the window pointer itself but hands it on to the posted call.
    UiChannel::start_detached(
        channel_, [channel = channel_, this, request_id, silent, code = event_code.toStdString(),
                   mail = email.toStdString()] {
            std::optional<nlohmann::json> record;
            QString error;
            try {
                record = uploader::validate_upload(code, mail);
            } catch (const uploader::TransportError& failure) {
                // No answer at all: say so in plain words before the HTTP client's own text.
                error = QStringLiteral(
                            "Cannot reach the Kestrova server. Check the internet connection. "
                            "(%1)")
                            .arg(qs(failure.what()));
            } catch (const std::exception& failure) {
                error = qs(failure.what());
            }
            channel->post_to_ui([this, request_id, silent, record = std::move(record), error] {
                _apply_validation_outcome(request_id, silent, record, error);
            });
        });
}

void PhotographerDesktopApp::_apply_validation_outcome(long long request_id, bool silent,
                                                       const std::optional<nlohmann::json>& record,
                                                       const QString& error) {
    if (request_id != state_._validation_request_id) return;
    if (!record) {
        _on_validation_error(error, silent);
        return;
    }
    const uploader::Assignment assignment = uploader::read_assignment(*record);
    if (const auto problem = assignment_record_problem(assignment)) {
        _on_validation_error(qs(*problem), silent);
        return;
    }
    // _save_prefs reads the fields again; they still hold the pair that was sent, since an edit
    // would have raised the id. If saving fails, _on_validation_error clears the record, so the
    // pair does not count as validated.
    state_.validation = *record;
    try {
        _save_prefs();
    } catch (const std::exception& failure) {
        _on_validation_error(qs(failure.what()), silent);
        return;
    }
    _on_validated(qs(assigned_to_message(assignment)));
}

void PhotographerDesktopApp::_on_validated(const QString& message) {
    w_.validation_label->set_full_text(message);
    _set_status(VALIDATED_STATUS);
    _refresh_upload_button();
    _append_log(message);
}

void PhotographerDesktopApp::_on_validation_error(const QString& message, bool silent) {
    state_.validation = nullptr;
    w_.validation_label->set_full_text(message);
    _set_status(QStringLiteral("Validation failed"));
    w_.upload_btn->setEnabled(false);
    _append_log(QStringLiteral("Validation failed: ") + message);
    // The dialog comes last, when the label, status line, button and log already show the failure.
    if (!silent) options_.dialogs->error(QStringLiteral("Validation failed"), message);
}

void PhotographerDesktopApp::_load_prefs() {
    const auto prefs = read_prefs(options_.prefs_file);
    if (!prefs) return;
    // Each write counts as a change, even one that leaves the field as it was.
    for (const auto& [entry, value] : {std::pair{w_.event_code_entry, qs(prefs->event_code)},
                                       std::pair{w_.email_entry, qs(prefs->email)}}) {
        // QLineEdit emits no textChanged when the new text equals the old, so this case calls the
        // handler itself.
        if (entry->text() == value) {
            _on_assignment_fields_changed();
        } else {
            entry->setText(value);
        }
    }
    if (_assignment_fields_ready()) {
        // The fields are read when the timer fires, not now: an edit made during the delay is what
        // gets checked.
        QTimer::singleShot(options_.start_validation_delay, this,
                           [this] { validate_assignment(true); });
    }
}

void PhotographerDesktopApp::_save_prefs() {
    write_prefs(options_.prefs_file,
                {w_.event_code_entry->text().trimmed().toStdString(),
                 w_.email_entry->text().trimmed().toStdString()},
                options_.platform);
}

}  // namespace kestrova::app
