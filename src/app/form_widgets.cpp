/*
 * Builds the Qt widgets and box layouts that panels are put together from. Each builder creates
 * its object under the parent it is given, which then owns it; with a null parent the caller has
 * to place or delete it. Named styles go into a dynamic property called style, which a style sheet
 * can select on.
 */
#include "app/form_widgets.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace kestrova::app {

namespace {

template <typename Layout>
Layout* box_layout(QWidget* parent, int spacing, QMargins margins) {
    // Passing the parent to the constructor installs the layout on it, and Qt takes one layout per
    // widget, so call this once for a given widget.
    auto* layout = new Layout(parent);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

QFrame* make_frame(QWidget* parent, const char* style) {
    auto* frame = new QFrame(parent);
    frame->setProperty("style", style);
    return frame;
}

QHBoxLayout* row_layout(QWidget* row, int spacing, QMargins margins) {
    return box_layout<QHBoxLayout>(row, spacing, margins);
}

QVBoxLayout* column_layout(QWidget* column, int spacing, QMargins margins) {
    return box_layout<QVBoxLayout>(column, spacing, margins);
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

int char_width(const QWidget* widget, int chars) {
    // With a "0" 8 pixels wide, 36 characters come to 8 * 36 + 12 = 300 pixels.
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
