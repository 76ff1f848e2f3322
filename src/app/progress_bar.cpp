#include "app/progress_bar.h"

#include <QPainter>
#include <QStyleOptionProgressBar>

namespace kestrova::app {

namespace {

constexpr int STEPS = 120;           // from one end to the other
constexpr double BLOCK_SHARE = 0.2;  // of the bar's width

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    step_timer_.setInterval(12);
    connect(&step_timer_, &QTimer::timeout, this, [this] {
        position_ = (position_ + 1) % (2 * STEPS);
        update();
    });
    connect(this, &QProgressBar::valueChanged, this, [this] { follow_range(); });
}

void ProgressBar::follow_range() {
    // setRange does not signal, so the timer is also checked on every paint.
    if (busy() && !step_timer_.isActive()) {
        position_ = 0;
        step_timer_.start();
    } else if (!busy() && step_timer_.isActive()) {
        step_timer_.stop();
    }
}

void ProgressBar::paintEvent(QPaintEvent* event) {
    follow_range();
    if (!busy()) {
        QProgressBar::paintEvent(event);
        return;
    }
    // The empty groove as the style draws it, then the travelling block in the bar's colour.
    QPainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter, this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int block = std::max(8, static_cast<int>(inner.width() * BLOCK_SHARE));
    const int travel = std::max(0, inner.width() - block);
    const int step = position_ < STEPS ? position_ : 2 * STEPS - position_;
    const int x = inner.left() + travel * step / STEPS;
    painter.fillRect(QRect(x, inner.top(), block, inner.height()),
                     palette().color(QPalette::Highlight));
}

}  // namespace kestrova::app
