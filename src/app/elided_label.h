#pragma once

#include <QLabel>
#include <QStringList>

namespace kestrova::app {

// The lines a text is shown in: at most `lines` of them, none wider than `width`, broken at word
// boundaries (inside a word only when it does not fit a line of its own), the last elided by
// `mode` when the rest does not fit it.
QStringList elided_lines(const QString& text, const QFont& font, int width, int lines,
                         Qt::TextElideMode mode);

// A label whose text never runs off its edge: what does not fit in its lines is elided (in the
// middle for a path, at the end for a sentence), and the full text is its tooltip. text() is
// always the full text. Its height is fixed at its number of lines, so a new text never moves
// the widgets around it.
class ElidedLabel : public QLabel {
  public:
    ElidedLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode, int lines = 1);

    // Sets the text and the tooltip together.
    void set_full_text(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::TextElideMode mode_;
    int lines_;
};

}  // namespace kestrova::app
