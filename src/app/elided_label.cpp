#include "app/elided_label.h"

#include <QPainter>
#include <QTextLayout>

namespace kestrova::app {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode, int lines)
    : QLabel(parent), mode_(mode), lines_(std::max(1, lines)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    set_full_text(text);
}

void ElidedLabel::set_full_text(const QString& text) {
    setText(text);
    setToolTip(text);
}

QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right(),
            minimumSizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() * 8,
            fontMetrics().lineSpacing() * lines_ + margins.top() + margins.bottom()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    const QString full = text();
    const Qt::Alignment flags = Qt::AlignLeft | Qt::AlignTop;

    // Every line but the last holds what fits, broken at word boundaries; the last holds the
    // rest, elided.
    int start = 0;
    int y = area.top();
    if (lines_ > 1) {
        QTextLayout layout(full, font());
        layout.beginLayout();
        for (int line_index = 0; line_index < lines_ - 1; ++line_index) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(area.width());
            if (line.textStart() + line.textLength() >= full.size()) break;  // the rest fits
            painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()), flags,
                             full.mid(line.textStart(), line.textLength()).trimmed());
            start = line.textStart() + line.textLength();
            y += metrics.lineSpacing();
        }
        layout.endLayout();
    }
    const QString rest = full.mid(start);
    painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()), flags,
                     metrics.elidedText(rest, mode_, area.width()));
}

}  // namespace kestrova::app
