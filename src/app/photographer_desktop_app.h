#pragma once

#include <memory>

#include <QFont>
#include <QObject>
#include <QSize>

#include "app/app_options.h"
#include "app/assignment_card.h"
#include "app/folder_chooser.h"
#include "app/status_log.h"
#include "app/task_runner.h"
#include "app/tools_tab.h"
#include "app/ui_thread.h"
#include "app/upload_tab.h"
#include "app/window_placement.h"

class QScrollArea;
class QSplitter;
class QTabWidget;
class QWidget;

namespace kestrova::app {

// The one window of the program, made of panels: the assignment card and the Photos card on the
// Upload tab, the Tools tab, the task runner with its bar, and the status line with the log. The
// window builds and places them, wires them together and asks before a close stops a task; each
// panel owns its widgets and what they do.
class PhotographerDesktopApp : public QObject {
    Q_OBJECT

  public:
    PhotographerDesktopApp(QWidget* root, const QFont& log_font, AppOptions options);
    ~PhotographerDesktopApp() override;

    AssignmentCard& assignment_card() { return *assignment_card_; }
    UploadTab& upload_tab() { return *upload_tab_; }
    ToolsTab& tools_tab() { return *tools_tab_; }
    TaskRunner& tasks() { return *tasks_; }
    StatusLog& status_log() { return *status_log_; }
    QTabWidget* notebook() const { return notebook_; }
    // The page that scrolls when the screen is smaller than it.
    QScrollArea* page_scroll() const { return page_scroll_; }

    // True while a thread this window started (task, validation, connection check) still runs.
    bool threads_alive() const { return channel_->threads_alive() > 0; }
    // The hand-over to the UI thread; it outlives the window while the window's threads run.
    std::shared_ptr<const UiChannel> channel() const { return channel_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _build_ui();
    void _fit_minimum_size();
    // The size the window may take on its screen, its frame included.
    QSize _room() const;
    void _first_size();
    void _fit_to_screen();
    // How the page and the part below it share the window's height, as the window is resized.
    void _share_height();
    // The strip and the list on the Upload tab; on the Tools tab, the strip while a task runs.
    void _show_upload_parts();
    void _check_connection();

    QWidget* root;
    QFont log_font;
    AppOptions options_;
    std::shared_ptr<UiChannel> channel_;
    FolderChooser folders_;
    // Made in this order, each from the ones before it; their widgets are placed by _build_ui.
    std::unique_ptr<StatusLog> status_log_;
    std::unique_ptr<TaskRunner> tasks_;
    std::unique_ptr<AssignmentCard> assignment_card_;
    std::unique_ptr<UploadTab> upload_tab_;
    std::unique_ptr<ToolsTab> tools_tab_;
    QTabWidget* notebook_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QScrollArea* page_scroll_ = nullptr;
    QWidget* page_ = nullptr;
    std::unique_ptr<WindowPlacement> placement_;
    bool split_moved_ = false;  // the photographer moved the line below the page
    QSize page_needs_;          // the least the page needs, whichever source row is shown
    bool screen_followed_ = false;
};

}  // namespace kestrova::app
