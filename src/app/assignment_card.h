#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include "app/app_options.h"
#include "app/ui_thread.h"
#include "uploader/service/service_records.h"

class QGroupBox;
class QLabel;
class QLineEdit;

namespace kestrova::testing {
struct WindowHarness;
}

namespace kestrova::app {

class ElidedLabel;
class StatusLog;
class TaskRunner;

// The "Your assignment" card: the event code and email, their validation by the event service
// and the remembered pair.
class AssignmentCard : public QObject {
    Q_OBJECT

  public:
    // What the card holds, owned by the UI thread.
    struct State {
        nlohmann::json validation;  // the confirmed assignment record, or null
        // The same record read once, for the panels that use it; set exactly while validation is.
        std::optional<uploader::Assignment> assignment;
        long long _validation_request_id = 0;
    };

    // The card is made without a parent; the Upload tab places it.
    AssignmentCard(StatusLog& status_log, const TaskRunner& tasks,
                   std::shared_ptr<UiChannel> channel, const AppOptions& options);
    ~AssignmentCard() override;

    QGroupBox* widget() const { return form_; }
    QLineEdit* event_code_entry() const { return event_code_entry_; }
    QLineEdit* email_entry() const { return email_entry_; }
    ElidedLabel* validation_label() const { return validation_label_; }
    // The event at a glance once a validation has answered: green with the event, the
    // photographer and the size rule, or red with the reason; hidden until then and after an
    // edit.
    QLabel* banner() const { return banner_; }
    // The confirmed event's name, or empty.
    QString event_name() const;
    // The confirmed assignment, or none.
    const std::optional<uploader::Assignment>& assignment() const { return state_.assignment; }
    const State& state() const { return state_; }

    // The fields as a request sends them: trimmed.
    QString event_code() const;
    QString email() const;
    bool _assignment_fields_ready() const;

    // The command of "Validate assignment" (not silent); the other panels ask silently.
    void validate_assignment(bool silent = false);
    // Puts the remembered pair back; once, after the whole window is built.
    void _load_prefs();

  signals:
    // The assignment may not be used for now: a field changed, a request started or failed.
    void assignment_unsettled();
    // The event service confirmed the assignment now in the fields.
    void assignment_confirmed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend struct testing::WindowHarness;

    bool _email_looks_complete() const;
    void _on_assignment_fields_changed();
    void _on_field_focus_out_validate();
    void _on_assignment_commit_key();
    void _schedule_auto_validate();
    void _apply_validation_outcome(long long request_id, bool silent,
                                   const std::optional<nlohmann::json>& record,
                                   const QString& error);
    void _on_validated(const QString& message);
    void _on_validation_error(const QString& message, bool silent = false);
    void _save_prefs();
    // kind: "valid", "invalid", or empty to hide the banner.
    void _show_banner(const char* kind, const QString& text);

    StatusLog& status_log_;
    const TaskRunner& tasks_;
    std::shared_ptr<UiChannel> channel_;
    const AppOptions& options_;
    QGroupBox* form_ = nullptr;
    QLineEdit* event_code_entry_ = nullptr;
    QLineEdit* email_entry_ = nullptr;
    ElidedLabel* validation_label_ = nullptr;
    QLabel* banner_ = nullptr;
    State state_;
};

}  // namespace kestrova::app
