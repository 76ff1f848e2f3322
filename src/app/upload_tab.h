#pragma once

#include <memory>

#include <QObject>

#include "app/app_options.h"
#include "app/photo_list.h"
#include "app/photos_card.h"
#include "app/run_controller.h"
#include "app/speed_limit_choice.h"
#include "app/ui_thread.h"

class QComboBox;
class QPushButton;
class QWidget;

namespace kestrova::testing {
struct WindowHarness;
}

namespace kestrova::app {

class AssignmentCard;
class FolderChooser;
class StatusLog;
class TaskRunner;

// The Upload tab: the assignment card on top, then the Photos card and the row that starts,
// cancels and pauses a run, with the speed limit. The runs themselves are the RunController's;
// the list of every photo of the last run is placed by the window, under the bar.
class UploadTab : public QObject {
    Q_OBJECT

  public:
    // The page is made without a parent; the window puts it into its notebook.
    UploadTab(AssignmentCard& card, TaskRunner& tasks, StatusLog& status_log,
              const FolderChooser& folders, std::shared_ptr<UiChannel> channel,
              const AppOptions& options);

    QWidget* widget() const { return tab_; }
    PhotosCard& photos() const { return *photos_; }
    RunController& run() const { return *run_; }
    PhotoList& photo_list() const { return *photo_list_; }
    QPushButton* upload_btn() const { return upload_btn_; }
    QPushButton* cancel_btn() const { return cancel_btn_; }
    // Pause / Resume of a running upload: no new photo starts while paused.
    QPushButton* pause_btn() const { return pause_btn_; }
    QComboBox* speed_limit_combo() const { return limit_->combo(); }

    // The commands behind the tab's buttons, as the photographer presses them.
    void choose_folder() { photos_->choose_folder(); }
    void scan_drive_folder() { photos_->scan_drive_folder(); }
    void start_upload() { run_->start_upload(); }

  private:
    friend struct testing::WindowHarness;

    // The Start-upload rule.
    bool _can_start_upload() const;
    void _refresh_upload_button();
    // Cancel's and Pause's words and states for the run as it stands.
    void _show_run_buttons();

    AssignmentCard& card_;
    TaskRunner& tasks_;
    QWidget* tab_ = nullptr;
    QPushButton* upload_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    QPushButton* pause_btn_ = nullptr;
    std::unique_ptr<SpeedLimitChoice> limit_;
    std::unique_ptr<PhotosCard> photos_;
    std::unique_ptr<PhotoList> photo_list_;
    std::unique_ptr<RunController> run_;
};

}  // namespace kestrova::app
