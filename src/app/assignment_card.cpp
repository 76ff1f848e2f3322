// Assignment validation and the remembered event code and email.
//
// Request protocol: every write of either field and every request started raises
// _validation_request_id. A request runs on a short-lived thread with the trimmed pair and its own
// id, and posts one outcome; the outcome is applied only while its id is still the newest, so a
// superseded request is dropped without a trace.
#include "app/assignment_card.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "app/elided_label.h"
#include "app/form_widgets.h"
#include "app/path_text.h"
#include "app/status_log.h"
#include "app/task_runner.h"
#include "settings/prefs_file.h"
#include "uploader/plan/size_rule.h"
#include "uploader/service/assignment_rules.h"
#include "uploader/service/event_service.h"
#include "uploader/service/service_records.h"
#include "uploader/transfer/http.h"

namespace kestrova::app {

namespace {

// Kept as one constant because _on_assignment_fields_changed compares the status line with this
// exact text to tell whether it still announces a validated assignment.
const QString VALIDATED_STATUS =
    QStringLiteral("Assignment validated. Choose photos and start upload.");

}  // namespace

AssignmentCard::AssignmentCard(StatusLog& status_log, const TaskRunner& tasks,
                               std::shared_ptr<UiChannel> channel, const AppOptions& options)
    : status_log_(status_log), tasks_(tasks), channel_(std::move(channel)), options_(options) {
    // The group box is created without a parent and the destructor does not delete it, so it
    // belongs to the widget it is later placed in.
    form_ = new QGroupBox(QStringLiteral("Your assignment"));
    form_->setObjectName(QStringLiteral("form"));
    auto* grid = new QGridLayout(form_);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->addWidget(make_label(QStringLiteral("Event code (8 digits)"), form_), 0, 0,
                    Qt::AlignLeft);
    event_code_entry_ = new QLineEdit(form_);
    event_code_entry_->setObjectName(QStringLiteral("event_code_entry"));
    event_code_entry_->setFixedWidth(char_width(event_code_entry_, 16));
    grid->addWidget(event_code_entry_, 0, 1, Qt::AlignLeft);
    grid->addWidget(make_label(QStringLiteral("Your email"), form_), 1, 0, Qt::AlignLeft);
    email_entry_ = new QLineEdit(form_);
    email_entry_->setObjectName(QStringLiteral("email_entry"));
    email_entry_->setMinimumWidth(char_width(email_entry_, 40));
    grid->addWidget(email_entry_, 1, 1);
    QFrame* actions = make_frame(form_);
    auto* actions_layout = new QHBoxLayout(actions);
    actions_layout->setContentsMargins(0, 8, 0, 0);
    actions_layout->setSpacing(0);
    QPushButton* validate_btn =
        make_button(QStringLiteral("Validate assignment"), actions, "validate_btn");
    // A click passes silent = false, so problems open a dialog; the automatic checks pass true.
    connect(validate_btn, &QPushButton::clicked, this, [this] { validate_assignment(false); });
    actions_layout->addWidget(validate_btn);
    actions_layout->addSpacing(12);
    validation_label_ =
        new ElidedLabel(QStringLiteral("Not validated yet"), actions, Qt::ElideRight);
    validation_label_->setProperty("style", "Muted.TLabel");
    validation_label_->setObjectName(QStringLiteral("validation_label"));
    actions_layout->addWidget(validation_label_, 1);
    grid->addWidget(actions, 2, 0, 1, 2);
    banner_ = new QLabel(form_);
    banner_->setObjectName(QStringLiteral("assignment_banner"));
    banner_->setWordWrap(true);
    banner_->setMargin(6);
    banner_->setIndent(4);
    // The banner shows names and error text that come from outside, so plain text keeps any markup
    // in them from being rendered.
    banner_->setTextFormat(Qt::PlainText);
    banner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    banner_->hide();
    grid->addWidget(banner_, 3, 0, 1, 2);
    // Focus-out and commit keys first, then the write traces, all before the prefs are loaded.
    event_code_entry_->installEventFilter(this);
    email_entry_->installEventFilter(this);
    // textChanged also fires when code sets the text, unlike textEdited. _load_prefs relies on
    // this to have its writes counted as changes.
    connect(event_code_entry_, &QLineEdit::textChanged, this,
            [this] { _on_assignment_fields_changed(); });
    connect(email_entry_, &QLineEdit::textChanged, this,
            [this] { _on_assignment_fields_changed(); });
}

AssignmentCard::~AssignmentCard() {
    // The entries outlive the card inside the window; their focus changes must not reach it.
    event_code_entry_->removeEventFilter(this);
    email_entry_->removeEventFilter(this);
}

bool AssignmentCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == event_code_entry_ || watched == email_entry_) {
        // The filter sees the event before the field itself does, so the handlers called here
        // queue their check and do not run it at once.
        if (event->type() == QEvent::FocusOut) {
            _on_field_focus_out_validate();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                key == Qt::Key_Backtab) {
                _on_assignment_commit_key();
            }
        }
    }
    // The key or focus change keeps its normal effect.
    return QObject::eventFilter(watched, event);
}

QString AssignmentCard::event_code() const {
    return event_code_entry_->text().trimmed();
}

QString AssignmentCard::email() const {
    return email_entry_->text().trimmed();
}

bool AssignmentCard::_email_looks_complete() const {
    return email_looks_complete(email_entry_->text().toStdString());
}

bool AssignmentCard::_assignment_fields_ready() const {
    return event_code_looks_complete(event_code_entry_->text().toStdString()) &&
           _email_looks_complete();
}

void AssignmentCard::_on_assignment_fields_changed() {
    // Raising the id first makes any answer still on its way stale, since it was asked for the old
    // text. The record and the parsed assignment are then cleared together: the rest of the class
    // expects both to be set or neither.
    ++state_._validation_request_id;
    state_.validation = nullptr;
    state_.assignment.reset();
    // An empty kind hides the banner.
    _show_banner("", QString());
    emit assignment_unsettled();
    validation_label_->set_full_text(
        _assignment_fields_ready() ? QStringLiteral("Tab out of email or click Validate assignment")
                                   : QStringLiteral("Enter 8-digit event code and full email"));
    // The status line must not go on claiming an assignment that the edit just cleared; it shows
    // what the label shows until something else writes it.
    if (status_log_.follows_fields() || status_log_.status_text() == VALIDATED_STATUS) {
        status_log_.follow_fields(validation_label_->text());
    }
}

void AssignmentCard::_on_field_focus_out_validate() {
    // The zero delay lets the focus change finish first; the check runs when control is back in
    // the event loop.
    QTimer::singleShot(0, this, [this] { _schedule_auto_validate(); });
}

void AssignmentCard::_on_assignment_commit_key() {
    // Tab causes a key press and then a focus change, so the check can be queued twice. If both
    // start a request, the newer id makes the older answer drop out.
    QTimer::singleShot(0, this, [this] { _schedule_auto_validate(); });
}

void AssignmentCard::_schedule_auto_validate() {
    if (tasks_._is_busy()) return;
    // The record stays null after a failure, so leaving a field again retries a refused pair,
    // while a validated one is not asked for again until an edit clears it.
    if (!state_.validation.is_null()) return;
    if (_assignment_fields_ready()) validate_assignment(true);
}

// Checks the pair, then asks the service on another thread; the result comes back through
// _apply_validation_outcome. Incomplete input returns before the id is raised, so it starts no
// request and leaves a running one valid.
void AssignmentCard::validate_assignment(bool silent) {
    const QString code = event_code();
    const QString mail = email();
    if (!event_code_looks_complete(code.toStdString())) {
        if (silent) {
            validation_label_->set_full_text(QStringLiteral("Enter the 8-digit event code"));
        } else {
            options_.dialogs->error(QStringLiteral("Validation"), qs(EVENT_CODE_NOT_READY));
        }
        return;
    }
    if (!_email_looks_complete()) {
        if (silent) {
            validation_label_->set_full_text(QStringLiteral("Enter your full email address"));
        } else {
            options_.dialogs->error(QStringLiteral("Validation"), qs(EMAIL_NOT_READY));
        }
        return;
    }
    // The lambda takes its own copy of this number, which is compared with the newest one when the
    // answer arrives.
    const long long request_id = ++state_._validation_request_id;
    status_log_._set_status(QStringLiteral("Validating assignment…"));
    validation_label_->set_full_text(QStringLiteral("Checking assignment…"));
    // When an unchanged, validated pair is checked again, state_ keeps the earlier record until
    // the outcome comes, but listeners hear at once that the assignment is not settled.
    emit assignment_unsettled();

    // The thread gets copies of the pair as plain strings and touches no widget. It only carries
    // this along for the closure given to post_to_ui, and its own copy of the channel pointer
    // keeps the channel alive.
    UiChannel::start_detached(channel_, [channel = channel_, this, request_id, silent,
                                         code = code.toStdString(), mail = mail.toStdString()] {
        // An empty record marks failure, and error then holds the text to show.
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

void AssignmentCard::_apply_validation_outcome(long long request_id, bool silent,
                                               const std::optional<nlohmann::json>& record,
                                               const QString& error) {
    if (request_id != state_._validation_request_id) return;
    if (!record) {
        _on_validation_error(error, silent);
        return;
    }
    const uploader::Assignment assignment = uploader::read_assignment(*record);
    // An answer that arrived can still be unusable: a problem in the record is handled like a
    // failed request.
    if (const auto problem = assignment_record_problem(assignment)) {
        _on_validation_error(qs(*problem), silent);
        return;
    }
    // Both are set before the preferences are saved. If saving throws, _on_validation_error clears
    // them again, so the assignment does not count as validated.
    state_.validation = *record;
    state_.assignment = assignment;
    try {
        _save_prefs();
    } catch (const std::exception& failure) {
        _on_validation_error(qs(failure.what()), silent);
        return;
    }
    _on_validated(qs(assigned_to_message(assignment)));
}

// Needs state_.assignment to be set, as it is dereferenced without a check;
// _apply_validation_outcome sets it just before.
void AssignmentCard::_on_validated(const QString& message) {
    validation_label_->set_full_text(message);
    const uploader::Assignment& assignment = *state_.assignment;
    _show_banner("valid", QStringLiteral("%1 — photographer: %2\n%3")
                              .arg(qs(assignment.event_name.value_or("")),
                                   qs(assignment.photographer_name.value_or("")),
                                   qs(uploader::size_rule_text(assignment.photo_quality))));
    status_log_._set_status(VALIDATED_STATUS);
    emit assignment_confirmed();
    status_log_._append_log(message);
}

// Clears the state itself because it can be reached after the record was stored, when saving the
// preferences fails. Label, banner, status line and log are updated in silent mode too; silent
// leaves out just the dialog, which comes last so that the window already shows the failure when
// it opens.
void AssignmentCard::_on_validation_error(const QString& message, bool silent) {
    state_.validation = nullptr;
    state_.assignment.reset();
    validation_label_->set_full_text(message);
    _show_banner("invalid", QStringLiteral("Not validated: ") + message);
    status_log_._set_status(QStringLiteral("Validation failed"));
    emit assignment_unsettled();
    status_log_._append_log(QStringLiteral("Validation failed: ") + message);
    if (!silent) options_.dialogs->error(QStringLiteral("Validation failed"), message);
}

// Gives an empty string both without a validated assignment and when the record has no event name.
QString AssignmentCard::event_name() const {
    if (!state_.assignment) return {};
    return qs(state_.assignment->event_name.value_or(""));
}

// The kind is stored as a property for the style sheet to match. It must not be null, since its
// first character is read to decide whether the banner is shown; "" hides it.
void AssignmentCard::_show_banner(const char* kind, const QString& text) {
    banner_->setText(text);
    banner_->setToolTip(text);
    banner_->setProperty("banner", QString::fromLatin1(kind));
    // A changed property takes its style only once the widget is polished again.
    banner_->style()->unpolish(banner_);
    banner_->style()->polish(banner_);
    banner_->updateGeometry();
    banner_->setVisible(*kind != '\0');
}

// Without readable preferences the fields stay as they are and no check is planned.
void AssignmentCard::_load_prefs() {
    const auto prefs = read_prefs(options_.prefs_file);
    if (!prefs) return;
    // Each write counts as a change, even one that leaves the field as it was.
    for (const auto& [entry, value] : {std::pair{event_code_entry_, qs(prefs->event_code)},
                                       std::pair{email_entry_, qs(prefs->email)}}) {
        // setText with an equal text emits no textChanged, so the change handler is called
        // directly; otherwise this write would not raise the request id.
        if (entry->text() == value) {
            _on_assignment_fields_changed();
        } else {
            entry->setText(value);
        }
    }
    if (_assignment_fields_ready()) {
        // The pair is read when the timer fires and not now, so an edit made during the delay is
        // what gets checked, or is turned down as incomplete without a dialog.
        QTimer::singleShot(options_.start_validation_delay, this,
                           [this] { validate_assignment(true); });
    }
}

// Saves the trimmed text of the fields. After a validation that is the pair the service confirmed,
// because any edit in between would have raised the id and dropped the answer.
void AssignmentCard::_save_prefs() {
    write_prefs(options_.prefs_file, {event_code().toStdString(), email().toStdString()},
                options_.platform);
}

}  // namespace kestrova::app
