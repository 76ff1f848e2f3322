// The window: its panels, where they sit, how they are wired, and the connection check.
#include "app/photographer_desktop_app.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "app/elided_label.h"
#include "app/form_widgets.h"
#include "app/path_text.h"
#include "uploader/event_service.h"

namespace kestrova::app {

namespace {

// The real dialogs, unless a test answers them.
AppOptions with_dialogs(AppOptions options, QWidget* root) {
    if (!options.dialogs) options.dialogs = std::make_shared<QtDialogs>(root);
    return options;
}

}  // namespace

PhotographerDesktopApp::PhotographerDesktopApp(QWidget* root, const QFont& log_font,
                                               AppOptions options)
    : QObject(nullptr),
      root(root),
      log_font(log_font),
      options_(with_dialogs(std::move(options), root)),
      channel_(UiChannel::open(this)),
      folders_(options_.dialogs,
               FolderMemory(options_.prefs_file.parent_path() / "folder_dialogs.json")) {
    root->setWindowTitle(QStringLiteral("Kestrova — Photographer Upload"));
    root->resize(820, 680);
    root->setMinimumSize(700, 560);
    status_log_ = std::make_unique<StatusLog>(log_font);
    tasks_ = std::make_unique<TaskRunner>(root, *status_log_, channel_, options_);
    assignment_card_ = std::make_unique<AssignmentCard>(*status_log_, *tasks_, channel_, options_);
    upload_tab_ =
        std::make_unique<UploadTab>(*assignment_card_, *tasks_, *status_log_, folders_, options_);
    tools_tab_ = std::make_unique<ToolsTab>(*tasks_, *status_log_, folders_, options_);
    _build_ui();
    _fit_minimum_size();
    root->installEventFilter(this);
    assignment_card_->_load_prefs();
    _check_connection();
}

PhotographerDesktopApp::~PhotographerDesktopApp() {
    // Nothing the window's threads post arrives any more; the panels then abandon what still
    // runs as they go.
    channel_->close();
    root->removeEventFilter(this);
}

void PhotographerDesktopApp::_fit_minimum_size() {
    // At least 700 x 560, and more where the layout needs it to give every control its room,
    // whichever source row is shown.
    root->ensurePolished();  // the style sheet's paddings count
    // Each tab scrolls only as a last resort: it asks for the height its contents need, with
    // the taller of the two source rows. In a window not shown yet, each layout keeps the sizes
    // it cached for its widgets through a show or hide, hence the update of every widget on the
    // way up (which also invalidates the layout holding it).
    const auto page_height = [this](QWidget* page) {
        if (page->isAncestorOf(upload_tab_->upload_drive_frame())) {
            for (QWidget* w = upload_tab_->upload_drive_frame(); w != page; w = w->parentWidget()) {
                w->updateGeometry();
            }
        }
        return page->minimumSizeHint().height();
    };
    for (int i = 0; i < notebook_->count(); ++i) {
        auto* area = static_cast<QScrollArea*>(notebook_->widget(i));
        QWidget* page = area->widget();
        int height = page_height(page);
        if (page->isAncestorOf(upload_tab_->upload_drive_frame())) {
            upload_tab_->upload_local_frame()->hide();
            upload_tab_->upload_drive_frame()->show();
            height = std::max(height, page_height(page));
            upload_tab_->upload_drive_frame()->hide();
            upload_tab_->upload_local_frame()->show();
            page_height(page);
        }
        area->setMinimumHeight(height);
    }
    const QSize needed = root->layout()->totalMinimumSize();
    root->setMinimumSize(needed.expandedTo(QSize(700, 560)));
}

void PhotographerDesktopApp::_build_ui() {
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->setSpacing(0);

    QFrame* header = make_frame(root, "Header.TFrame");
    header->setObjectName(QStringLiteral("header"));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(18, 16, 18, 16);
    header_layout->setSpacing(0);
    header_layout->addWidget(make_label(QStringLiteral("Kestrova"), header, "Title.TLabel"), 0,
                             Qt::AlignLeft);
    header_layout->addSpacing(4);
    auto* subtitle = new ElidedLabel(
        QStringLiteral("Fast bulk upload — originals only. Enter your event code and email, "
                       "then choose this PC or a Google Drive folder."),
        header, Qt::ElideRight);
    subtitle->setProperty("style", "Subtitle.TLabel");
    header_layout->addWidget(subtitle);
    root_layout->addWidget(header);

    QFrame* outer = make_frame(root);
    outer->setObjectName(QStringLiteral("outer"));
    auto* outer_layout = new QVBoxLayout(outer);
    outer_layout->setContentsMargins(16, 16, 16, 16);
    outer_layout->setSpacing(0);
    root_layout->addWidget(outer, 1);

    notebook_ = new QTabWidget(outer);
    notebook_->setObjectName(QStringLiteral("notebook"));
    notebook_->addTab(scrolling(upload_tab_->widget()), QStringLiteral("  Upload  "));
    notebook_->addTab(scrolling(tools_tab_->widget()), QStringLiteral("  Tools  "));
    notebook_->setCurrentIndex(0);

    // The bar, the status line and the log go below the notebook, after both tabs' contents.
    outer_layout->addWidget(notebook_, 1);
    outer_layout->addSpacing(12);
    outer_layout->addWidget(tasks_->widget());
    outer_layout->addSpacing(8);
    outer_layout->addWidget(status_log_->status_label());
    outer_layout->addSpacing(8);
    outer_layout->addWidget(status_log_->log_frame(), 1);
}

void PhotographerDesktopApp::_check_connection() {
    status_log_->_set_status(QStringLiteral("Checking connection…"));
    UiChannel::start_detached(channel_, [channel = channel_, status_log = status_log_.get()] {
        try {
            uploader::check_api_health();
            channel->post_to_ui([status_log] {
                status_log->_set_status(QStringLiteral("Connected — ready to upload"));
            });
        } catch (const std::exception& error) {
            // Status and log line in one hand-over, so nobody sees the one without the other.
            const QString text = qs(error.what());
            channel->post_to_ui([status_log, text] {
                status_log->_set_status(QStringLiteral(
                    "Cannot reach Kestrova server — check your internet connection"));
                status_log->_append_log(QStringLiteral("Connection check failed: ") + text);
            });
        }
    });
}

bool PhotographerDesktopApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root && event->type() == QEvent::Close && !tasks_->_may_close()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kestrova::app
