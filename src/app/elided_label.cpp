/*
 * Draws a label's text in a fixed number of lines and elides what does not fit. The stored text
 * stays whole; elided_lines works out the visible lines from the current width at each paint, so
 * resizing needs no extra bookkeeping. The size hints reserve the height for all the lines, even
 * when the text is short.
 */
#include "app/elided_label.h"

#include <QPainter>
#include <QTextLayout>

namespace kestrova::app {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode, int lines)
    : QLabel(parent), mode_(mode), lines_(std::max(1, lines)) {
    // An ignored horizontal policy lets the layout make the label narrower than its text, which is
    // when eliding matters.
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
    // With a line spacing of 16, two lines and no margins, the height is 32 whatever the text.
    return {fontMetrics().averageCharWidth() * 8,
            fontMetrics().lineSpacing() * lines_ + margins.top() + margins.bottom()};
}

QStringList elided_lines(const QString& text, const QFont& font, int width, int lines,
                         Qt::TextElideMode mode) {
    const QFontMetrics metrics(font);
    QStringList shown;
    int start = 0;
    if (lines > 1) {
        QTextLayout layout(text, font);
        QTextOption option;
        // A long path has no blank to break at; without this its first line would run off the
        // edge, cut with no "…".
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Wraps all but the last line; the last takes the whole remainder, so that eliding can act
        // on it.
        for (int line_index = 0; line_index < lines - 1; ++line_index) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // Leaves start where it is, so this line's text is added once, by the final push_back
            // below.
            if (line.textStart() + line.textLength() >= text.size()) break;  // the rest fits
            shown.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
            start = line.textStart() + line.textLength();
        }
        layout.endLayout();
    }
    // With a single line start is still 0, and the whole text is elided.
    shown.push_back(metrics.elidedText(text.mid(start), mode, width));
    return shown;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const int height = fontMetrics().lineSpacing();
    int y = area.top();
    for (const QString& line : elided_lines(text(), font(), area.width(), lines_, mode_)) {
        painter.drawText(QRect(area.left(), y, area.width(), height), Qt::AlignLeft | Qt::AlignTop,
                         line);
        y += height;
    }
}

}  // namespace kestrova::app
