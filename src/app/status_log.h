#pragma once

#include <functional>

#include <QFont>
#include <QObject>
#include <QString>

class QGroupBox;
class QPlainTextEdit;
class QWidget;

namespace kestrova::app {

class ElidedLabel;

// The status line and the activity log below the progress bar: the two places every panel tells
// the photographer what happens. The status line shows the last text written; the log keeps one
// entry per message for as long as the window is open.
class StatusLog : public QObject {
    Q_OBJECT

  public:
    // The widgets are made without a parent; the window places them.
    explicit StatusLog(const QFont& log_font);

    ElidedLabel* status_label() const { return status_label_; }
    QGroupBox* log_frame() const { return log_frame_; }
    QPlainTextEdit* log() const { return log_; }

    // Runs before every write, so that what a task still holds back for the next frame is shown
    // first and the order of the lines holds.
    void set_before_write(std::function<void()> before_write) {
        before_write_ = std::move(before_write);
    }

    void _set_status(const QString& text);
    QString status_text() const;
    // Appends one entry; UI thread only.
    void _append_log(const QString& message);

    // The status line repeating the assignment's label, until something else writes it.
    void follow_fields(const QString& text);
    bool follows_fields() const { return follows_fields_; }

  private:
    ElidedLabel* status_label_ = nullptr;
    QGroupBox* log_frame_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    std::function<void()> before_write_;
    bool log_empty_ = true;
    bool log_follows_ = true;  // the log shows its newest line
    bool follows_fields_ = false;
};

}  // namespace kestrova::app
