/*
 * Builds a row of one progress bar and four labels, and writes the labels' texts. The setters all
 * end in show_text, which ties a label's visibility to its text, so passing an empty text or a
 * zero is how a caller takes a label away. The bar is only set up here; its later values come
 * through progress().
 */
#include "app/run_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include "app/form_widgets.h"
#include "app/progress_bar.h"

namespace kestrova::app {

namespace {

void show_text(QLabel* label, const QString& text) {
    // Hidden while empty, so that an idle bar spans the strip.
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace

RunStrip::RunStrip() {
    // Without a parent until the window places it; the bar and labels are its children and are
    // destroyed with it.
    strip_ = new QWidget;
    strip_->setObjectName(QStringLiteral("run_strip"));
    auto* layout = new QHBoxLayout(strip_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    progress_ = new ProgressBar(strip_);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(12);
    count_label_ = make_label(QString(), strip_);
    count_label_->setObjectName(QStringLiteral("count_label"));
    state_label_ = make_label(QString(), strip_);
    state_label_->setObjectName(QStringLiteral("state_label"));
    rate_label_ = make_label(QString(), strip_, "Muted.TLabel");
    rate_label_->setObjectName(QStringLiteral("rate_label"));
    // Wide enough for the usual texts, so the bar does not twitch as they change.
    rate_label_->setMinimumWidth(rate_label_->fontMetrics().horizontalAdvance(
        QStringLiteral("888.8 MB/s · about 88m 88s left")));
    failed_label_ = make_label(QString(), strip_, "Error.TLabel");
    failed_label_->setObjectName(QStringLiteral("failed_label"));
    // Plain text keeps QLabel from reading a text that looks like markup as rich text. All start
    // hidden, matching their empty texts.
    for (QLabel* label : {count_label_, state_label_, rate_label_, failed_label_}) {
        label->setTextFormat(Qt::PlainText);
        label->hide();
    }
    // The bar alone has a stretch factor, so it takes the width the visible labels leave.
    layout->addWidget(progress_, 1);
    layout->addWidget(count_label_);
    layout->addWidget(state_label_);
    layout->addWidget(rate_label_);
    layout->addWidget(failed_label_);
}

void RunStrip::set_count(long long done, long long total, const QString& what) {
    QString text;
    // A total of 0 leaves the text empty, which hides the label; 14, 40 and "photos" give "14 of
    // 40 photos".
    if (total > 0) {
        text = QStringLiteral("%1 of %2").arg(done).arg(total);
        if (!what.isEmpty()) text += u' ' + what;
    }
    show_text(count_label_, text);
}

void RunStrip::set_state(const QString& words) {
    show_text(state_label_, words);
}

void RunStrip::set_rate(const QString& text) {
    show_text(rate_label_, text);
}

void RunStrip::set_failed(long long failed) {
    show_text(failed_label_, failed > 0 ? QStringLiteral("%1 failed").arg(failed) : QString());
}

// Empties the labels through their setters, which also hides them; the bar keeps its range and
// value.
void RunStrip::clear() {
    set_count(0, 0);
    set_state({});
    set_rate({});
    set_failed(0);
}

}  // namespace kestrova::app
