#include "app/status_log.h"

#include <algorithm>

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/elided_label.h"

namespace kestrova::app {

namespace {

// The log takes the room the window has left and asks for no more than its least, so that a
// short screen scrolls the page only when the log is already down to its least.
class LogView : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;
    QSize sizeHint() const override { return minimumSizeHint().expandedTo(minimumSize()); }
};

}  // namespace

StatusLog::StatusLog(const QFont& log_font) {
    // Two lines, so that a scan's system account stays readable beside a long folder name.
    status_label_ = new ElidedLabel(QStringLiteral("Ready"), nullptr, Qt::ElideRight, 2);
    status_label_->setObjectName(QStringLiteral("status_line"));

    log_frame_ = new QGroupBox(QStringLiteral("Activity log"));
    log_frame_->setObjectName(QStringLiteral("log_frame"));
    auto* log_layout = new QVBoxLayout(log_frame_);
    log_layout->setContentsMargins(8, 8, 8, 8);
    log_ = new LogView(log_frame_);
    log_->setObjectName(QStringLiteral("log"));
    log_->setFont(log_font);
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setMinimumHeight(
        std::max(log_->fontMetrics().lineSpacing() * 4, log_->minimumSizeHint().height()));
    log_->setReadOnly(true);
    // The newest line stays in view when a resize rewraps the log, unless the photographer has
    // scrolled up to read.
    QScrollBar* log_bar = log_->verticalScrollBar();
    connect(log_bar, &QScrollBar::valueChanged, this,
            [this, log_bar](int value) { log_follows_ = value >= log_bar->maximum(); });
    connect(log_bar, &QScrollBar::rangeChanged, this, [this, log_bar](int, int maximum) {
        if (log_follows_) log_bar->setValue(maximum);
    });
    log_layout->addWidget(log_);
}

void StatusLog::_set_status(const QString& text) {
    if (before_write_) before_write_();
    follows_fields_ = false;
    status_label_->set_full_text(text);
}

QString StatusLog::status_text() const {
    return status_label_->text();
}

void StatusLog::follow_fields(const QString& text) {
    _set_status(text);
    follows_fields_ = true;
}

void StatusLog::_append_log(const QString& message) {
    if (before_write_) before_write_();
    // Every entry ends a line of its own: the first goes into the empty document, each later one
    // opens a new block. Line breaks inside a message become blocks too.
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    if (!log_empty_) cursor.insertBlock();
    cursor.insertText(message);
    log_empty_ = false;
    QScrollBar* bar = log_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace kestrova::app
