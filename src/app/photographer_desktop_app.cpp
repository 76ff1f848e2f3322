// The window: its panels, where they sit, how they are wired, and the connection check.
#include "app/photographer_desktop_app.h"

#include <algorithm>
#include <chrono>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "app/elided_label.h"
#include "app/form_widgets.h"
#include "app/path_text.h"
#include "uploader/receipts/receipt.h"
#include "uploader/service/event_service.h"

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
    placement_ = std::make_unique<WindowPlacement>(options_.prefs_file.parent_path() /
                                                   "window_placement.json");
    status_log_ = std::make_unique<StatusLog>(log_font);
    tasks_ = std::make_unique<TaskRunner>(root, *status_log_, channel_, options_);
    assignment_card_ = std::make_unique<AssignmentCard>(*status_log_, *tasks_, channel_, options_);
    upload_tab_ = std::make_unique<UploadTab>(*assignment_card_, *tasks_, *status_log_, folders_,
                                              channel_, options_);
    tools_tab_ = std::make_unique<ToolsTab>(*tasks_, *status_log_, folders_, options_);
    _build_ui();
    _fit_minimum_size();
    if (!placement_->restore(root)) _first_size();
    _fit_to_screen();
    // The title names the confirmed event, so the window says which event it sends to even in
    // the task bar.
    const QString title = root->windowTitle();
    connect(assignment_card_.get(), &AssignmentCard::assignment_confirmed, this, [this, title] {
        this->root->setWindowTitle(title + QStringLiteral(" — ") + assignment_card_->event_name());
        // A new event's bar starts empty, not full from the last run.
        tasks_->reset_bar();
    });
    connect(assignment_card_.get(), &AssignmentCard::assignment_unsettled, this, [this, title] {
        if (assignment_card_->state().validation.is_null()) this->root->setWindowTitle(title);
    });
    root->installEventFilter(this);
    // A folder (a card's DCIM folder, a photo of it) dropped anywhere on the window is chosen.
    root->setAcceptDrops(true);
    assignment_card_->_load_prefs();
    // Typing at once goes where it is needed: the event code, or the email once the code is
    // remembered.
    (assignment_card_->event_code().isEmpty() ? assignment_card_->event_code_entry()
                                              : assignment_card_->email_entry())
        ->setFocus();
    upload_tab_->photos().restore_folder();
    _check_connection();
    // A year of receipts is kept. A delivery cut off last time is offered once the window is up.
    uploader::remove_old_receipts(upload_tab_->run().receipts_dir(),
                                  std::chrono::system_clock::now());
    QTimer::singleShot(0, upload_tab_.get(), [run = &upload_tab_->run()] { run->offer_resume(); });
}

PhotographerDesktopApp::~PhotographerDesktopApp() {
    // Nothing the window's threads post arrives any more; the panels then abandon what still
    // runs as they go.
    channel_->close();
    root->removeEventFilter(this);
}

void PhotographerDesktopApp::_fit_minimum_size() {
    // The page needs at least 700 x 560, and more where its layout needs it to give every control
    // its room, whichever source row is shown. In a window not shown yet, each layout keeps the
    // sizes it cached for its widgets through a show or hide, hence the update of every widget on
    // the way up (which also invalidates the layout holding it).
    root->ensurePolished();  // the style sheet's paddings count
    const auto page_size = [this] {
        for (QWidget* w = upload_tab_->photos().upload_drive_frame(); w != nullptr && w != root;
             w = w->parentWidget()) {
            w->updateGeometry();
        }
        return page_->minimumSizeHint();
    };
    const bool drive_shown = !upload_tab_->photos().upload_drive_frame()->isHidden();
    QSize needed = page_size();
    upload_tab_->photos().upload_local_frame()->setHidden(!drive_shown);
    upload_tab_->photos().upload_drive_frame()->setHidden(drive_shown);
    needed = needed.expandedTo(page_size());
    upload_tab_->photos().upload_local_frame()->setHidden(drive_shown);
    upload_tab_->photos().upload_drive_frame()->setHidden(!drive_shown);
    page_size();
    // The page scrolls within the window, so only its width sets the window's least size.
    page_needs_ = QSize(std::max(needed.width(), 700), 560);
}

QSize PhotographerDesktopApp::_room() const {
    const QScreen* screen = root->screen();
    if (screen == nullptr) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QMargins margins;
    if (root->isWindow() && root->windowHandle() != nullptr) {
        margins = root->windowHandle()->frameMargins();
    }
    // Before the window manager has framed the window its frame reads as none; the title bar it
    // will add is reserved, so that the window never opens taller than the screen.
    if (margins.isNull() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        margins = QMargins(0, 32, 0, 0);
    }
    return screen->availableGeometry().size() -
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void PhotographerDesktopApp::_first_size() {
    // A first start uses the screen: most of its height, for the list and the log below the
    // page, and a comfortable width.
    const QScreen* screen = root->screen();
    if (screen == nullptr) return;
    const QSize available = screen->availableGeometry().size();
    root->resize(std::max(820, available.width() * 3 / 5),
                 std::max(560, available.height() * 4 / 5));
}

void PhotographerDesktopApp::_fit_to_screen() {
    // Never larger than the screen leaves room for, with the window's frame: on a small or scaled
    // screen the page scrolls instead.
    const QSize room = _room();
    root->setMinimumSize(page_needs_.boundedTo(room));
    if (!(root->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        root->resize(root->size().boundedTo(room));
    }
}

void PhotographerDesktopApp::_build_ui() {
    auto* window_layout = new QVBoxLayout(root);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);
    // Two parts the photographer can trade height between: the page, which scrolls when the
    // window is smaller than it, and below it the run strip, pinned so it stays in view at every
    // size, then the list and the log, which take the rest.
    splitter_ = new QSplitter(Qt::Vertical, root);
    splitter_->setObjectName(QStringLiteral("page_splitter"));
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(6);
    window_layout->addWidget(splitter_);
    page_scroll_ = new QScrollArea(splitter_);
    page_scroll_->setObjectName(QStringLiteral("page_scroll"));
    page_scroll_->setFrameShape(QFrame::NoFrame);
    page_scroll_->setWidgetResizable(true);
    page_ = new QWidget;
    page_->setObjectName(QStringLiteral("page"));
    page_scroll_->setWidget(page_);
    // The page grows after the window is shown (the banner, a count line): its new height is
    // given before the list and the log get theirs.
    page_->installEventFilter(this);
    auto* root_layout = new QVBoxLayout(page_);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->setSpacing(0);

    QFrame* header = make_frame(page_, "Header.TFrame");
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

    QFrame* outer = make_frame(page_);
    outer->setObjectName(QStringLiteral("outer"));
    auto* outer_layout = new QVBoxLayout(outer);
    outer_layout->setContentsMargins(16, 16, 16, 0);
    outer_layout->setSpacing(0);
    root_layout->addWidget(outer, 1);

    notebook_ = new QTabWidget(outer);
    notebook_->setObjectName(QStringLiteral("notebook"));
    notebook_->addTab(upload_tab_->widget(), QStringLiteral("  Upload  "));
    notebook_->addTab(tools_tab_->widget(), QStringLiteral("  Tools  "));
    notebook_->setCurrentIndex(0);
    outer_layout->addWidget(notebook_, 1);

    QFrame* lower = make_frame(splitter_);
    lower->setObjectName(QStringLiteral("lower"));
    auto* lower_layout = new QVBoxLayout(lower);
    lower_layout->setContentsMargins(16, 8, 16, 16);
    lower_layout->setSpacing(0);
    lower_layout->addWidget(tasks_->widget());
    lower_layout->addWidget(upload_tab_->photo_list().widget(), 2);
    lower_layout->addSpacing(8);
    lower_layout->addWidget(status_log_->status_label());
    lower_layout->addSpacing(8);
    lower_layout->addWidget(status_log_->log_frame(), 1);
    splitter_->addWidget(page_scroll_);
    splitter_->addWidget(lower);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { split_moved_ = true; });
    // The list and the bar are the Upload tab's; on the Tools tab the strip shows only while a
    // task runs, and a compression's is the one it shows.
    connect(notebook_, &QTabWidget::currentChanged, this, [this] { _show_upload_parts(); });
    tasks_->follow_busy([this](bool busy) {
        _show_upload_parts();
        _share_height();
        // A run's Cancel and Pause stay at hand, however far up the page was: once the list has
        // taken its place, so the page's height is known.
        if (busy && notebook_->currentIndex() == 0) {
            QTimer::singleShot(0, this, [this] {
                page_scroll_->ensureWidgetVisible(upload_tab_->upload_btn(), 0, 8);
            });
        }
    });
}

void PhotographerDesktopApp::_show_upload_parts() {
    const bool upload = notebook_->currentIndex() == 0;
    tasks_->widget()->setVisible(upload || tasks_->_is_busy());
    upload_tab_->photo_list().set_shown(upload);
}

void PhotographerDesktopApp::_share_height() {
    // The page gets what it needs, as long as the strip, the list and the log keep room for a
    // few lines; once the photographer has moved the line between them, it stays theirs.
    if (split_moved_) return;
    const int total = splitter_->height() - splitter_->handleWidth();
    if (total <= 0) return;
    const int lower_needs = splitter_->widget(1)->minimumSizeHint().height();
    int page = std::max(std::min(page_->sizeHint().height(), total - lower_needs), 0);
    // With a run's list below, it gets at least the rows of a good part of the window; the page
    // scrolls to its run row.
    if (upload_tab_->photo_list().widget()->isVisibleTo(root))
        page = std::min(page, total * 11 / 20);
    splitter_->setSizes({page, total - page});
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
    if (watched == root && event->type() == QEvent::Show) {
        // Shown, the window knows its frame and its screen, and follows it to another screen.
        if (!screen_followed_ && root->windowHandle() != nullptr) {
            screen_followed_ = true;
            connect(root->windowHandle(), &QWindow::screenChanged, this,
                    [this] { _fit_to_screen(); });
        }
        _fit_to_screen();
        _share_height();
    }
    if (watched == root && event->type() == QEvent::Resize) _share_height();
    if (watched == page_ && event->type() == QEvent::LayoutRequest) _share_height();
    if (watched == root && event->type() == QEvent::DragEnter) {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const QList<QUrl> urls = drag->mimeData()->urls();
        if (std::any_of(urls.begin(), urls.end(),
                        [](const QUrl& url) { return url.isLocalFile(); })) {
            drag->acceptProposedAction();
            return true;
        }
    }
    if (watched == root && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (upload_tab_->photos().use_dropped(drop->mimeData()->urls())) {
            drop->acceptProposedAction();
            return true;
        }
    }
    if (watched == root && event->type() == QEvent::Close) {
        if (!tasks_->may_close()) {
            event->ignore();
            return true;
        }
        placement_->remember(root);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kestrova::app
