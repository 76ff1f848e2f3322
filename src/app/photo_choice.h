#pragma once

#include <filesystem>

#include "uploader/plan/upload_plan.h"

class QComboBox;
class QWidget;

namespace kestrova::app {

// The Photos card's two choices about the photos themselves: the names they get on the service
// (as they are, the folder's name or the camera in front, for shoots with several bodies) and
// which of them go (all, or the picks: rated so many stars and up, or one colour label). Kept for
// the next start in a file of its own beside the preferences (whose format stays as it is); the
// names start from the name_rule setting until the photographer chooses.
class PhotoChoice {
  public:
    PhotoChoice(QWidget* parent, std::filesystem::path file);

    QComboBox* names_combo() const { return names_; }
    QComboBox* send_combo() const { return send_; }

    // What a plan is made with.
    uploader::PlanOptions plan_options() const;

  private:
    void remember() const;

    std::filesystem::path file_;
    QComboBox* names_ = nullptr;
    QComboBox* send_ = nullptr;
};

}  // namespace kestrova::app
