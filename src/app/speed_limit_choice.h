#pragma once

#include <filesystem>

class QComboBox;
class QWidget;

namespace kestrova::app {

// The speed limit beside Start upload, for a shared or phone-hotspot link: no limit, or 1, 2, 5,
// 10 or 20 MB/s for all of a run's transfers together. The choice is kept for the next start in a
// file of its own beside the preferences (whose format stays as it is).
class SpeedLimitChoice {
  public:
    SpeedLimitChoice(QWidget* parent, std::filesystem::path file);

    QComboBox* combo() const { return combo_; }

    // The chosen limit in bytes per second; 0: none.
    double bytes_per_second() const;

  private:
    void remember() const;

    std::filesystem::path file_;
    QComboBox* combo_ = nullptr;
};

}  // namespace kestrova::app
