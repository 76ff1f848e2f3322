// The Upload tab: its cards and its run row, wired to the run controller.
#include "app/upload_tab.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/assignment_card.h"
#include "app/form_widgets.h"
#include "app/task_runner.h"

namespace kestrova::app {

// The controls and the Photos card come first, and the run controller is built once the card and
// photo list handed to it exist. channel goes to the Photos card before it is moved into the
// controller, so nothing after that move may use the parameter. run_ is the last member declared
// and therefore the first destroyed, while the objects it was given still stand.
UploadTab::UploadTab(AssignmentCard& card, TaskRunner& tasks, StatusLog& status_log,
                     const FolderChooser& folders, std::shared_ptr<UiChannel> channel,
                     const AppOptions& options)
    : card_(card), tasks_(tasks) {
    photos_ = std::make_unique<PhotosCard>(card, tasks, status_log, folders, channel, options);
    photo_list_ = std::make_unique<PhotoList>();
    tab_ = make_frame(nullptr);
    tab_->setObjectName(QStringLiteral("upload_tab"));
    auto* tab_layout = new QVBoxLayout(tab_);
    tab_layout->setContentsMargins(4, 4, 4, 4);
    tab_layout->setSpacing(0);
    tab_layout->addWidget(card_.widget());
    tab_layout->addSpacing(12);
    photos_->widget()->setParent(tab_);
    tab_layout->addWidget(photos_->widget());
    tab_layout->addSpacing(12);

    // Start, Cancel, Pause and the speed limit.
    QFrame* upload_row = make_frame(tab_);
    auto* upload_row_layout = new QHBoxLayout(upload_row);
    upload_row_layout->setContentsMargins(0, 0, 0, 0);
    upload_row_layout->setSpacing(0);
    upload_btn_ = make_button(QStringLiteral("Start upload"), upload_row, "upload_btn");
    upload_btn_->setProperty("style", "Accent.TButton");
    upload_btn_->setEnabled(false);
    cancel_btn_ = make_button(QStringLiteral("Cancel"), upload_row, "cancel_btn");
    cancel_btn_->setEnabled(false);
    pause_btn_ = make_button(QStringLiteral("Pause"), upload_row, "pause_btn");
    pause_btn_->setEnabled(false);
    limit_ = std::make_unique<SpeedLimitChoice>(
        upload_row, options.prefs_file.parent_path() / "upload_limit.json");
    upload_row_layout->addWidget(upload_btn_);
    upload_row_layout->addSpacing(8);
    upload_row_layout->addWidget(cancel_btn_);
    upload_row_layout->addSpacing(8);
    upload_row_layout->addWidget(pause_btn_);
    upload_row_layout->addSpacing(8);
    upload_row_layout->addWidget(limit_->combo());
    upload_row_layout->addStretch(1);
    tab_layout->addWidget(upload_row);
    tab_layout->addSpacing(8);
    tab_layout->addStretch(1);

    // run_ is still null when this is connected; the null test in _can_start_upload lets the slot
    // run before the controller exists.
    connect(photos_.get(), &PhotosCard::source_changed, this, [this] { _refresh_upload_button(); });
    connect(&card_, &AssignmentCard::assignment_unsettled, this,
            [this] { upload_btn_->setEnabled(false); });
    connect(&card_, &AssignmentCard::assignment_confirmed, this, [this] {
        // Without a folder chosen, the event's last one comes back.
        photos_->restore_folder();
        // Has to follow the restore, because the start rule asks whether the Photos card has a
        // source.
        _refresh_upload_button();
    });
    // Made after the tab's own answer to a confirmation, so that a delivery to resume finds the
    // folder as the confirmation left it.
    run_ = std::make_unique<RunController>(card, *photos_, *photo_list_, tasks, status_log, folders,
                                           std::move(channel), options);
    // The signal below reports only later changes, so the choice already showing is handed over
    // once by hand.
    run_->set_speed_limit(limit_->bytes_per_second());
    connect(limit_->combo(), &QComboBox::currentIndexChanged, this,
            [this] { run_->set_speed_limit(limit_->bytes_per_second()); });
    connect(upload_btn_, &QPushButton::clicked, this, [this] { run_->start_upload(); });
    connect(cancel_btn_, &QPushButton::clicked, this, [this] { run_->cancel(); });
    connect(pause_btn_, &QPushButton::clicked, this, [this] { run_->toggle_pause(); });
    connect(photo_list_->send_failed_btn(), &QPushButton::clicked, this,
            [this] { run_->send_failed_again(); });
    // The start rule reads run_->planning(), so a change in the run can alter Start as well as
    // Cancel and Pause.
    connect(run_.get(), &RunController::run_changed, this, [this] {
        _show_run_buttons();
        _refresh_upload_button();
    });
    // Registered after run_ is made, since _show_run_buttons dereferences it whenever the runner
    // is busy.
    tasks_.follow_busy([this](bool busy) {
        // Going idle does not simply enable Start: the rule is asked afresh, as the assignment or
        // the source may have changed during the task.
        upload_btn_->setEnabled(!busy && _can_start_upload());
        cancel_btn_->setEnabled(busy);
        photo_list_->set_idle(!busy);
        _show_run_buttons();
    });
}

bool UploadTab::_can_start_upload() const {
    // While Start's folder is listed, a second press would only ask twice.
    return card_.assignment() && photos_->has_source() && !(run_ && run_->planning());
}

// During a task this leaves Start as the busy callback set it; that callback applies the rule
// itself once the task ends.
void UploadTab::_refresh_upload_button() {
    if (tasks_._is_busy()) return;
    upload_btn_->setEnabled(_can_start_upload());
}

// Each test of run_ stands behind busy, so an idle tab shows Cancel and a disabled Pause whatever
// the run last reported. With busy, live() and paused() all true, the buttons read Stop and
// Resume. Whether Cancel can be pressed is set in the busy callback, not here.
void UploadTab::_show_run_buttons() {
    const bool busy = tasks_._is_busy();
    cancel_btn_->setText(busy && run_->live() ? QStringLiteral("Stop") : QStringLiteral("Cancel"));
    // Only an upload pauses; a scan or a compression does not.
    pause_btn_->setEnabled(busy && run_->pausable());
    pause_btn_->setText(busy && run_->paused() ? QStringLiteral("Resume")
                                               : QStringLiteral("Pause"));
}

}  // namespace kestrova::app
