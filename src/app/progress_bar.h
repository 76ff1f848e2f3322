#pragma once

#include <QProgressBar>
#include <QTimer>

namespace kestrova::app {

// The window's progress bar. A busy bar (range 0..0) is drawn as a short block that travels to
// and fro, one step every 12 ms, so that it can never be taken for a full bar, whatever the
// style would draw.
class ProgressBar : public QProgressBar {
  public:
    explicit ProgressBar(QWidget* parent);

    bool busy() const { return minimum() == 0 && maximum() == 0; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow_range();

    QTimer step_timer_;
    int position_ = 0;  // of the block, in steps; runs up and back down again
};

}  // namespace kestrova::app
