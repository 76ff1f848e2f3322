#pragma once

#include <QMargins>
#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kestrova::app {

// The small builders every panel lays its widgets out with, so that frames, labels and buttons
// look and size alike across the window.

// A frame with a named style ("TFrame", "Header.TFrame").
QFrame* make_frame(QWidget* parent, const char* style = "TFrame");

// The layout of a row (or a column) of widgets: no margins and no spacing unless given.
QHBoxLayout* row_layout(QWidget* row, int spacing = 0, QMargins margins = {});
QVBoxLayout* column_layout(QWidget* column, int spacing = 0, QMargins margins = {});

// A label, with a named style when given ("Muted.TLabel").
QLabel* make_label(const QString& text, QWidget* parent, const char* style = nullptr);

// A wrap length: the label breaks its text into lines no wider than this.
void set_wrap_length(QLabel* label, int pixels);

// Widths given in characters use the width of "0" in the widget's font, plus its frame.
int char_width(const QWidget* widget, int chars);

// A button of its natural width that Enter in another widget does not press.
QPushButton* make_button(const QString& text, QWidget* parent, const char* name);

}  // namespace kestrova::app
