#pragma once

#include <QString>

class QLabel;
class QProgressBar;
class QWidget;

namespace kestrova::app {

// The strip that says how the running task stands, at a glance: the bar, "14 of 40", the state
// in words ("Sending", "Waiting for the network — 9 photos still to send", "Paused — …",
// "Live"), the rate and time left while bytes move, and the failures in the theme's error
// colour. The window pins it below the page, so it stays in view at every window size.
class RunStrip {
  public:
    // The strip is made without a parent; the window places it.
    RunStrip();

    QWidget* widget() const { return strip_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* count_label() const { return count_label_; }
    QLabel* state_label() const { return state_label_; }
    QLabel* rate_label() const { return rate_label_; }
    QLabel* failed_label() const { return failed_label_; }

    // "14 of 40"; a total of 0 hides it.
    void set_count(long long done, long long total, const QString& what = {});
    // Empty hides it.
    void set_state(const QString& words);
    void set_rate(const QString& text);
    // "2 failed"; 0 hides it.
    void set_failed(long long failed);
    // All words gone: an idle bar.
    void clear();

  private:
    QWidget* strip_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* count_label_ = nullptr;
    QLabel* state_label_ = nullptr;
    QLabel* rate_label_ = nullptr;
    QLabel* failed_label_ = nullptr;
};

}  // namespace kestrova::app
