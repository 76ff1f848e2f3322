/*
 * Creates frames, labels and buttons that carry their look as a dynamic "style" property, which
 * style sheet rules can select on. The parent passed in owns the new widget; with a null parent
 * the caller does.
 */
#include "app/form_widgets.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace kestrova::app {

QFrame* make_frame(QWidget* parent, const char* style) {
    auto* frame = new QFrame(parent);
    frame->setProperty("style", style);
    return frame;
}

QLabel* make_label(const QString& text, QWidget* parent, const char* style) {
    auto* label = new QLabel(text, parent);
    if (style != nullptr) label->setProperty("style", style);
    return label;
}

void set_wrap_length(QLabel* label, int pixels) {
    label->setWordWrap(true);
    label->setMaximumWidth(pixels);
}

// The 12 pixels are added once, not per character: with a "0" 8 pixels wide, 16 characters give 8
// * 16 + 12 = 140.
int char_width(const QWidget* widget, int chars) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12;
}

QPushButton* make_button(const QString& text, QWidget* parent, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    // Buttons keep their natural width unless their row says otherwise.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace kestrova::app
