// The window's construction: state, widget tree of both tabs, activity log, connection check.
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "app/path_text.h"
#include "app/photographer_desktop_app.h"
#include "app/progress_bar.h"
#include "app/theme.h"
#include "compress/folder_compress.h"
#include "uploader/event_service.h"

namespace kestrova::app {

namespace {

// The style name must be on the widget before it is first polished: style sheet rules that select
// on a dynamic property are not applied again by themselves when the property changes later.
QFrame* make_frame(QWidget* parent, const char* style = "TFrame") {
    auto* frame = new QFrame(parent);
    frame->setProperty("style", style);
    return frame;
}

QLabel* make_label(const QString& text, QWidget* parent, const char* style = nullptr) {
    auto* label = new QLabel(text, parent);
    if (style != nullptr) label->setProperty("style", style);
    return label;
}

// A wrap length: the label breaks its text into lines no wider than this.
void set_wrap_length(QLabel* label, int pixels) {
    label->setWordWrap(true);
    label->setMaximumWidth(pixels);
}

// Widths given in characters use the width of "0" in the widget's font, plus its frame.
int char_width(const QWidget* widget, int chars) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12;
}

// The fixed size policy is only a starting point: a caller may set another afterwards, as the
// tools tab does to stretch compress_btn.
QPushButton* make_button(const QString& text, QWidget* parent, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    // Buttons keep their natural width unless their row says otherwise.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A tab's contents in a frame that scrolls them when the window is too short for them, so that
// no control is ever squeezed below the room it needs.
QScrollArea* scrolling(QWidget* page) {
    // The page must have its object name by now, as the area's is derived from it: upload_tab
    // gives upload_tab_scroll.
    auto* area = new QScrollArea;
    area->setObjectName(page->objectName() + QStringLiteral("_scroll"));
    // The area becomes the page's parent, which is why both tab builders can return a frame made
    // without one.
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar there is no handle to reach what sticks out at the right, so long
    // texts on a page have to wrap or be elided.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

}  // namespace

// Builds the window into the root widget, which the caller supplies, and then brings it to life in
// a fixed order: widgets, minimum size, event filter, preferences, connection check. The folder
// memory is a file next to the preferences file, found through options_ because the options
// parameter has been moved from by then.
PhotographerDesktopApp::PhotographerDesktopApp(QWidget* root, const QFont& log_font,
                                               AppOptions options)
    : QObject(nullptr),
      root(root),
      log_font(log_font),
      options_(std::move(options)),
      channel_(UiChannel::open(this)),
      folders_(options_.prefs_file.parent_path() / "folder_dialogs.json") {
    // A caller may bring its own dialogs; without them Qt's are used, with root handed to them.
    // Later code calls through options_.dialogs without checking it for null.
    if (!options_.dialogs) options_.dialogs = std::make_shared<QtDialogs>(root);
    root->setWindowTitle(QStringLiteral("Kestrova — Photographer Upload"));
    root->resize(820, 680);
    root->setMinimumSize(700, 560);
    // _fit_minimum_size measures the widgets made here and leaves the local source row shown when
    // it is done, so it has to run after this and before anything selects another source.
    _build_ui();
    _fit_minimum_size();
    root->installEventFilter(this);
    _load_prefs();
    _check_connection();
}

PhotographerDesktopApp::~PhotographerDesktopApp() {
    // A task still running is abandoned: it is asked to stop, nothing it posts arrives any more,
    // and its thread is left to finish on its own.
    _cancel->store(true);
    // Closing the channel has to come before this object goes away, as the functions posted to it
    // capture this.
    channel_->close();
    // hold and release come in pairs, so the release is made only for a named run that is still
    // busy; an idle window has none to give back.
    if (options_.keep_awake && busy_ && !run_name_.isEmpty()) options_.keep_awake->release();
    // Destroying a std::thread that is still joinable would end the program, and joining it could
    // freeze the closing window until the task noticed the cancel flag.
    if (_thread.joinable()) _thread.detach();
    // The entries and root are not children of this object and can outlive it, so it withdraws as
    // their event filter while it is still whole.
    for (QLineEdit* entry : {w_.event_code_entry, w_.email_entry}) {
        if (entry != nullptr) entry->removeEventFilter(this);
    }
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
        if (page->isAncestorOf(w_.upload_drive_frame)) {
            for (QWidget* w = w_.upload_drive_frame; w != page; w = w->parentWidget()) {
                w->updateGeometry();
            }
        }
        return page->minimumSizeHint().height();
    };
    // Every tab is a QScrollArea made by scrolling(); the static_cast relies on that, so a tab
    // added without it would break here.
    for (int i = 0; i < w_.notebook->count(); ++i) {
        auto* area = static_cast<QScrollArea*>(w_.notebook->widget(i));
        QWidget* page = area->widget();
        // The first height is taken with the local row shown. If it is 300 and the page needs 340
        // with the drive row, the maximum below keeps 340.
        int height = page_height(page);
        if (page->isAncestorOf(w_.upload_drive_frame)) {
            w_.upload_local_frame->hide();
            w_.upload_drive_frame->show();
            height = std::max(height, page_height(page));
            w_.upload_drive_frame->hide();
            w_.upload_local_frame->show();
            // The result is not needed: the call is made for its side effect of dropping the sizes
            // cached while the drive row was shown.
            page_height(page);
        }
        // A scroll area asks for little height of its own, whatever it holds, so the page's need
        // has to be set on it before it counts in the root layout's minimum.
        area->setMinimumHeight(height);
    }
    const QSize needed = root->layout()->totalMinimumSize();
    // expandedTo takes the larger value in each direction separately: a need of 640 x 720 gives a
    // minimum of 700 x 720.
    root->setMinimumSize(needed.expandedTo(QSize(700, 560)));
}

// Stacks the header over a padded body that holds the tabs, the progress row, the status line and
// the log. Widgets that other methods use are kept in w_, which does not own them: their Qt
// parents do.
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

    w_.notebook = new QTabWidget(outer);
    w_.notebook->setObjectName(QStringLiteral("notebook"));
    w_.notebook->addTab(scrolling(_build_upload_tab()), QStringLiteral("  Upload  "));
    w_.notebook->addTab(scrolling(_build_tools_tab()), QStringLiteral("  Tools  "));
    w_.notebook->setCurrentIndex(0);

    // Made after both tabs' contents, placed below the notebook.
    w_.progress = new ProgressBar(outer);
    w_.progress->setObjectName(QStringLiteral("progress"));
    w_.progress->setRange(0, 100);
    w_.progress->setValue(0);
    w_.progress->setTextVisible(false);
    QPalette bar_palette = w_.progress->palette();
    bar_palette.setColor(QPalette::Highlight, QColor(theme_colour("accent")));
    w_.progress->setPalette(bar_palette);
    w_.progress->setFixedHeight(12);
    w_.rate_label = make_label(QString(), outer, "Muted.TLabel");
    w_.rate_label->setObjectName(QStringLiteral("rate_label"));
    // Room for a long sample text is reserved up front, so the progress bar beside it does not
    // change length each time the figures do.
    w_.rate_label->setMinimumWidth(w_.rate_label->fontMetrics().horizontalAdvance(
        QStringLiteral("888.8 MB/s · about 88 min left")));
    w_.rate_label->hide();
    // A single-shot timer fires once for each start, so _show_held_progress runs once after a
    // wait, while rate_timer_ below repeats every second from its start on. Neither is started
    // here.
    progress_frame_ = new QTimer(this);
    progress_frame_->setSingleShot(true);
    connect(progress_frame_, &QTimer::timeout, this, [this] { _show_held_progress(); });
    rate_timer_ = new QTimer(this);
    rate_timer_->setInterval(1000);
    connect(rate_timer_, &QTimer::timeout, this, [this] { _show_rate(); });
    // Two lines, so that a scan's system account stays readable beside a long folder name.
    w_.status_label = new ElidedLabel(QStringLiteral("Ready"), outer, Qt::ElideRight, 2);
    w_.status_label->setObjectName(QStringLiteral("status_line"));
    auto* log_frame = new QGroupBox(QStringLiteral("Activity log"), outer);
    log_frame->setObjectName(QStringLiteral("log_frame"));
    auto* log_layout = new QVBoxLayout(log_frame);
    log_layout->setContentsMargins(8, 8, 8, 8);
    w_.log = new QPlainTextEdit(log_frame);
    w_.log->setObjectName(QStringLiteral("log"));
    w_.log->setFont(log_font);
    w_.log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Long folder paths may hold no spaces, so a line may also break inside a word where it would
    // not fit otherwise.
    w_.log->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A bar that came and went would change the text width, and with it the wrapping.
    w_.log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w_.log->setMinimumHeight(w_.log->fontMetrics().lineSpacing() * 4);
    QPalette log_palette = w_.log->palette();
    log_palette.setColor(QPalette::Base, QColor(theme_colour("log_bg")));
    log_palette.setColor(QPalette::Text, QColor(theme_colour("log_text")));
    w_.log->setPalette(log_palette);
    w_.log->setReadOnly(true);
    // The newest line stays in view when a resize rewraps the log, unless the photographer has
    // scrolled up to read.
    QScrollBar* log_bar = w_.log->verticalScrollBar();
    // log_follows_ holds while the bar stands at its end. With a maximum of 50, scrolling to 30
    // clears it, and a rewrap that raises the maximum to 60 leaves the view at 30; from 50 the
    // view would move on to 60.
    connect(log_bar, &QScrollBar::valueChanged, this,
            [this, log_bar](int value) { log_follows_ = value >= log_bar->maximum(); });
    connect(log_bar, &QScrollBar::rangeChanged, this, [this, log_bar](int, int maximum) {
        if (log_follows_) log_bar->setValue(maximum);
    });
    log_layout->addWidget(w_.log);

    outer_layout->addWidget(w_.notebook, 1);
    outer_layout->addSpacing(12);
    auto* progress_row = new QHBoxLayout;
    progress_row->setSpacing(12);
    progress_row->addWidget(w_.progress, 1);
    progress_row->addWidget(w_.rate_label);
    outer_layout->addLayout(progress_row);
    outer_layout->addSpacing(8);
    outer_layout->addWidget(w_.status_label);
    outer_layout->addSpacing(8);
    outer_layout->addWidget(log_frame, 1);
}

// Lays out the assignment form, the photo source with its two alternative rows, and the Start and
// Cancel buttons. Only widgets needed again later go into w_; others, such as validate_btn, live
// on through their parents alone.
QWidget* PhotographerDesktopApp::_build_upload_tab() {
    QFrame* tab = make_frame(nullptr);
    tab->setObjectName(QStringLiteral("upload_tab"));
    auto* tab_layout = new QVBoxLayout(tab);
    tab_layout->setContentsMargins(4, 4, 4, 4);
    tab_layout->setSpacing(0);

    // Your assignment.
    auto* form = new QGroupBox(QStringLiteral("Your assignment"), tab);
    form->setObjectName(QStringLiteral("form"));
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->addWidget(make_label(QStringLiteral("Event code (8 digits)"), form), 0, 0, Qt::AlignLeft);
    w_.event_code_entry = new QLineEdit(form);
    w_.event_code_entry->setObjectName(QStringLiteral("event_code_entry"));
    // The code is short, so its entry keeps one width; the email entry only has a minimum and
    // grows with the window.
    w_.event_code_entry->setFixedWidth(char_width(w_.event_code_entry, 16));
    grid->addWidget(w_.event_code_entry, 0, 1, Qt::AlignLeft);
    grid->addWidget(make_label(QStringLiteral("Your email"), form), 1, 0, Qt::AlignLeft);
    w_.email_entry = new QLineEdit(form);
    w_.email_entry->setObjectName(QStringLiteral("email_entry"));
    w_.email_entry->setMinimumWidth(char_width(w_.email_entry, 40));
    grid->addWidget(w_.email_entry, 1, 1);
    QFrame* actions = make_frame(form);
    auto* actions_layout = new QHBoxLayout(actions);
    actions_layout->setContentsMargins(0, 8, 0, 0);
    actions_layout->setSpacing(0);
    QPushButton* validate_btn =
        make_button(QStringLiteral("Validate assignment"), actions, "validate_btn");
    connect(validate_btn, &QPushButton::clicked, this, [this] { validate_assignment(false); });
    actions_layout->addWidget(validate_btn);
    actions_layout->addSpacing(12);
    w_.validation_label =
        new ElidedLabel(QStringLiteral("Not validated yet"), actions, Qt::ElideRight);
    w_.validation_label->setProperty("style", "Muted.TLabel");
    w_.validation_label->setObjectName(QStringLiteral("validation_label"));
    actions_layout->addWidget(w_.validation_label, 1);
    grid->addWidget(actions, 2, 0, 1, 2);
    // Focus-out and commit keys first, then the write traces, all before the prefs are loaded.
    w_.event_code_entry->installEventFilter(this);
    w_.email_entry->installEventFilter(this);
    // textChanged also fires when code sets the text, unlike textEdited, so values filled in by
    // the program reach the same handler as typed ones.
    connect(w_.event_code_entry, &QLineEdit::textChanged, this,
            [this] { _on_assignment_fields_changed(); });
    connect(w_.email_entry, &QLineEdit::textChanged, this,
            [this] { _on_assignment_fields_changed(); });
    tab_layout->addWidget(form);
    tab_layout->addSpacing(12);

    // Photos.
    auto* folder_card = new QGroupBox(QStringLiteral("Photos"), tab);
    folder_card->setObjectName(QStringLiteral("folder_card"));
    auto* card_layout = new QVBoxLayout(folder_card);
    card_layout->setContentsMargins(12, 12, 12, 12);
    card_layout->setSpacing(0);
    QFrame* source_row = make_frame(folder_card);
    auto* source_layout = new QHBoxLayout(source_row);
    source_layout->setContentsMargins(0, 0, 0, 0);
    source_layout->setSpacing(0);
    source_layout->addWidget(make_label(QStringLiteral("Source"), source_row));
    source_layout->addSpacing(8);
    w_.upload_source_combo = new QComboBox(source_row);
    w_.upload_source_combo->setObjectName(QStringLiteral("upload_source_combo"));
    // Each item carries its source constant as data, so the choice can be read without depending
    // on the text shown.
    w_.upload_source_combo->addItem(QStringLiteral("This PC"), QLatin1String(THIS_PC_SOURCE));
    w_.upload_source_combo->addItem(QStringLiteral("Google Drive"),
                                    QLatin1String(GOOGLE_DRIVE_SOURCE));
    w_.upload_source_combo->setEditable(false);
    w_.upload_source_combo->setMinimumContentsLength(16);
    w_.upload_source_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // activated fires only on a choice made by the user, so code that sets the current item must
    // call _sync_upload_source_ui itself.
    connect(w_.upload_source_combo, &QComboBox::activated, this,
            [this] { _sync_upload_source_ui(); });
    source_layout->addWidget(w_.upload_source_combo);
    source_layout->addStretch(1);
    card_layout->addWidget(source_row);

    // Both source rows keep their own place between the Source row and the count line; only the
    // selected one is shown. Their top margin is the 8 px above them, so it hides with them.
    w_.upload_local_frame = make_frame(folder_card);
    w_.upload_local_frame->setObjectName(QStringLiteral("upload_local_frame"));
    auto* local_layout = new QHBoxLayout(w_.upload_local_frame);
    local_layout->setContentsMargins(0, 8, 0, 0);
    local_layout->setSpacing(0);
    QPushButton* choose_btn =
        make_button(QStringLiteral("Choose folder…"), w_.upload_local_frame, "choose_folder_btn");
    connect(choose_btn, &QPushButton::clicked, this, [this] { choose_folder(); });
    local_layout->addWidget(choose_btn);
    local_layout->addSpacing(12);
    w_.folder_label = new ElidedLabel(QStringLiteral("No folder selected"), w_.upload_local_frame,
                                      Qt::ElideMiddle);
    w_.folder_label->setObjectName(QStringLiteral("folder_label"));
    local_layout->addWidget(w_.folder_label, 1);
    local_layout->addStretch(0);
    card_layout->addWidget(w_.upload_local_frame);

    w_.upload_drive_frame = make_frame(folder_card);
    w_.upload_drive_frame->setObjectName(QStringLiteral("upload_drive_frame"));
    auto* drive_layout = new QVBoxLayout(w_.upload_drive_frame);
    drive_layout->setContentsMargins(0, 8, 0, 0);
    drive_layout->setSpacing(0);
    QLabel* hint = make_label(QStringLiteral("Share the Google Drive folder as Viewer with the "
                                             "system account, then paste the folder URL."),
                              w_.upload_drive_frame, "Muted.TLabel");
    set_wrap_length(hint, 760);
    drive_layout->addWidget(hint);
    drive_layout->addSpacing(6);
    QFrame* drive_row = make_frame(w_.upload_drive_frame);
    auto* drive_row_layout = new QHBoxLayout(drive_row);
    drive_row_layout->setContentsMargins(0, 0, 0, 0);
    drive_row_layout->setSpacing(0);
    w_.drive_url_entry = new QLineEdit(drive_row);
    w_.drive_url_entry->setObjectName(QStringLiteral("drive_url_entry"));
    QPushButton* scan_btn = make_button(QStringLiteral("Scan Drive folder"), drive_row, "scan_btn");
    connect(scan_btn, &QPushButton::clicked, this, [this] { scan_drive_folder(); });
    drive_row_layout->addWidget(w_.drive_url_entry, 1);
    drive_row_layout->addSpacing(8);
    drive_row_layout->addWidget(scan_btn);
    drive_layout->addWidget(drive_row);
    w_.upload_drive_frame->hide();
    card_layout->addWidget(w_.upload_drive_frame);

    card_layout->addSpacing(8);
    w_.file_count_label = new ElidedLabel(QString(), folder_card, Qt::ElideMiddle);
    w_.file_count_label->setProperty("style", "Muted.TLabel");
    w_.file_count_label->setObjectName(QStringLiteral("file_count_label"));
    card_layout->addWidget(w_.file_count_label);
    tab_layout->addWidget(folder_card);
    tab_layout->addSpacing(12);

    // Start and Cancel.
    QFrame* upload_row = make_frame(tab);
    auto* upload_row_layout = new QHBoxLayout(upload_row);
    upload_row_layout->setContentsMargins(0, 0, 0, 0);
    upload_row_layout->setSpacing(0);
    w_.upload_btn = make_button(QStringLiteral("Start upload"), upload_row, "upload_btn");
    w_.upload_btn->setProperty("style", "Accent.TButton");
    // This button and Cancel start disabled: at this point there is nothing to upload and no task
    // to cancel.
    w_.upload_btn->setEnabled(false);
    connect(w_.upload_btn, &QPushButton::clicked, this, [this] { start_upload(); });
    w_.cancel_btn = make_button(QStringLiteral("Cancel"), upload_row, "cancel_btn");
    w_.cancel_btn->setEnabled(false);
    connect(w_.cancel_btn, &QPushButton::clicked, this, [this] { cancel_task(); });
    upload_row_layout->addWidget(w_.upload_btn);
    upload_row_layout->addSpacing(8);
    upload_row_layout->addWidget(w_.cancel_btn);
    upload_row_layout->addStretch(1);
    tab_layout->addWidget(upload_row);
    tab_layout->addSpacing(8);
    tab_layout->addStretch(1);
    return tab;
}

// Lays out the compression form: two folder rows from one lambda, the size choice and the buttons.
// Its Cancel button calls the same cancel_task as the one on the upload tab, since both tabs share
// one _cancel flag.
QWidget* PhotographerDesktopApp::_build_tools_tab() {
    QFrame* tab = make_frame(nullptr);
    tab->setObjectName(QStringLiteral("tools_tab"));
    auto* tab_layout = new QVBoxLayout(tab);
    tab_layout->setContentsMargins(12, 12, 12, 12);
    tab_layout->setSpacing(0);
    QLabel* intro = make_label(QStringLiteral("Compress images before upload to reduce upload "
                                              "time. Source includes all subfolders."),
                               tab, "Muted.TLabel");
    set_wrap_length(intro, 760);
    tab_layout->addWidget(intro);
    tab_layout->addSpacing(10);

    QFrame* tools_form = make_frame(tab);
    auto* grid = new QGridLayout(tools_form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    // Builds one line of caption, button and label. The label comes in as a reference to the w_
    // pointer, so the lambda fills in that member; the caller names the label afterwards, which is
    // why a setObjectName call follows each use.
    const auto folder_row = [&](int row, const QString& caption, const char* button_name,
                                ElidedLabel*& label, void (PhotographerDesktopApp::*handler)()) {
        grid->addWidget(make_label(caption, tools_form), row, 0, Qt::AlignLeft);
        QFrame* frame = make_frame(tools_form);
        auto* layout = new QHBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        QPushButton* browse = make_button(QStringLiteral("Browse…"), frame, button_name);
        // The connection outlives this call, so handler is captured by copy; a reference to the
        // parameter would dangle by the first click.
        connect(browse, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        layout->addWidget(browse);
        layout->addSpacing(8);
        label = new ElidedLabel(QStringLiteral("No folder selected"), frame, Qt::ElideMiddle);
        layout->addWidget(label, 1);
        layout->addStretch(0);
        grid->addWidget(frame, row, 1);
    };
    folder_row(0, QStringLiteral("Source folder"), "compress_source_btn", w_.compress_source_label,
               &PhotographerDesktopApp::choose_compress_source);
    w_.compress_source_label->setObjectName(QStringLiteral("compress_source_label"));
    folder_row(1, QStringLiteral("Target folder"), "compress_target_btn", w_.compress_target_label,
               &PhotographerDesktopApp::choose_compress_target);
    w_.compress_target_label->setObjectName(QStringLiteral("compress_target_label"));
    grid->addWidget(make_label(QStringLiteral("Max file size"), tools_form), 2, 0, Qt::AlignLeft);
    w_.compress_quality_combo = new QComboBox(tools_form);
    w_.compress_quality_combo->setObjectName(QStringLiteral("compress_quality_combo"));
    for (const auto& [label, key] : folder_compress::QUALITY_CHOICES) {
        w_.compress_quality_combo->addItem(qs(label), qs(key));
    }
    // Index 1 preselects the second entry of QUALITY_CHOICES, so a change in the order of that
    // list changes the default too.
    w_.compress_quality_combo->setCurrentIndex(1);
    w_.compress_quality_combo->setEditable(false);
    w_.compress_quality_combo->setMinimumContentsLength(12);
    w_.compress_quality_combo->setSizeAdjustPolicy(
        QComboBox::AdjustToMinimumContentsLengthWithIcon);
    grid->addWidget(w_.compress_quality_combo, 2, 1, Qt::AlignLeft);
    tab_layout->addWidget(tools_form);
    tab_layout->addSpacing(8);

    QLabel* note = make_label(QStringLiteral("Duplicate output filenames get a timestamp suffix. "
                                             "Subfolder structure is preserved under the target "
                                             "folder."),
                              tab, "Muted.TLabel");
    set_wrap_length(note, 760);
    tab_layout->addWidget(note);
    tab_layout->addSpacing(12);
    w_.compress_btn = make_button(QStringLiteral("Compress folder"), tab, "compress_btn");
    w_.compress_btn->setProperty("style", "Accent.TButton");
    w_.compress_btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(w_.compress_btn, &QPushButton::clicked, this, [this] { start_compress_folder(); });
    // A compression runs while this tab is shown, so it can be stopped from here too.
    w_.compress_cancel_btn = make_button(QStringLiteral("Cancel"), tab, "compress_cancel_btn");
    w_.compress_cancel_btn->setEnabled(false);
    connect(w_.compress_cancel_btn, &QPushButton::clicked, this, [this] { cancel_task(); });
    auto* compress_row = new QHBoxLayout;
    compress_row->setSpacing(8);
    compress_row->addWidget(w_.compress_btn, 1);
    compress_row->addWidget(w_.compress_cancel_btn);
    tab_layout->addLayout(compress_row);
    tab_layout->addStretch(1);
    return tab;
}

// Brings any waiting progress on screen before the line is written, so that a message does not
// appear ahead of the progress it follows. _write_log writes the line alone.
void PhotographerDesktopApp::_append_log(const QString& message) {
    _show_held_progress();
    _write_log(message);
}

void PhotographerDesktopApp::_write_log(const QString& message) {
    // Every entry ends a line of its own: the first goes into the empty document, each later one
    // opens a new block. Line breaks inside a message become blocks too.
    QTextCursor cursor(w_.log->document());
    cursor.movePosition(QTextCursor::End);
    // The flag is kept apart from the document's text because a first message may be empty: after
    // "" and "a" the log has two lines, which a test for an empty document would miss.
    if (!log_empty_) cursor.insertBlock();
    cursor.insertText(message);
    log_empty_ = false;
    QScrollBar* bar = w_.log->verticalScrollBar();
    // Unlike a resize, a new entry scrolls to the end even when the photographer has scrolled up,
    // and the valueChanged handler then sets log_follows_ again.
    bar->setValue(bar->maximum());
}

// The dialog opens where this chooser was last used, and the new folder is saved only when one was
// chosen, so closing the dialog leaves the earlier place as it was.
std::optional<QString> PhotographerDesktopApp::_choose_folder(const QString& title,
                                                              const char* chooser) {
    const auto chosen = options_.dialogs->choose_folder(title, folders_.start_folder(chooser));
    if (chosen) folders_.remember(chooser, *chosen);
    return chosen;
}

// Sets a status that does not depend on the entry fields: the flag is cleared here, so code that
// wants status_follows_fields_ true has to set it after this call.
void PhotographerDesktopApp::_set_status(const QString& text) {
    _show_held_progress();
    status_follows_fields_ = false;
    w_.status_label->set_full_text(text);
}

// Asks the server once, on a background thread, so that a slow network does not hold up the
// window. The thread touches no widget: it hands its results to the UI thread through the channel,
// of which it keeps its own copy so that it may outlast this object.
void PhotographerDesktopApp::_check_connection() {
    _set_status(QStringLiteral("Checking connection…"));
    UiChannel::start_detached(channel_, [channel = channel_, this] {
        try {
            uploader::check_api_health();
            channel->post_to_ui(
                [this] { _set_status(QStringLiteral("Connected — ready to upload")); });
        } catch (const std::exception& error) {
            // Status and log line in one hand-over, so nobody sees the one without the other.
            const QString text = qs(error.what());
            // The message is copied into text first because error is gone once the catch block
            // ends, which may be before the posted function runs.
            channel->post_to_ui([this, text] {
                _set_status(QStringLiteral(
                    "Cannot reach Kestrova server — check your internet connection"));
                _append_log(QStringLiteral("Connection check failed: ") + text);
            });
        }
    });
}

// Sees events before root and the two entries do. Returning true swallows the event, which happens
// only for a refused close; everything else goes on to its target after the handlers here have
// run.
bool PhotographerDesktopApp::eventFilter(QObject* watched, QEvent* event) {
    // _may_close comes last in the condition, so it is asked only for a real attempt to close the
    // window.
    if (watched == root && event->type() == QEvent::Close && !_may_close()) {
        event->ignore();
        return true;
    }
    if (watched == w_.event_code_entry || watched == w_.email_entry) {
        if (event->type() == QEvent::FocusOut) {
            _on_field_focus_out_validate();
        } else if (event->type() == QEvent::KeyPress) {
            // Tab is caught as a key press, before the focus moves; the FocusOut that follows then
            // reaches the branch above, so one Tab can run both handlers. Shift+Tab arrives as
            // Backtab, and the keypad's Enter as Key_Enter.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                key == Qt::Key_Backtab) {
                _on_assignment_commit_key();
            }
        }
    }
    // The key or focus change keeps its normal effect.
    return QObject::eventFilter(watched, event);
}

}  // namespace kestrova::app
