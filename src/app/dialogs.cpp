/*
 * Shows the window's messages, questions, run report and folder chooser as modal Qt dialogs, so a
 * call returns only after its dialog has closed. The report dialog is put together from whatever
 * the RunReport holds: an empty path, list or callback leaves its widget out. Starting another run
 * from the report is put off until the dialog is gone, while opening the receipt or copying the
 * failures leaves it open.
 */
#include "app/dialogs.h"

#include "app/unbroken_addresses.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "app/path_text.h"

namespace kestrova::app {

void QtDialogs::info(const QString& title, const QString& text) {
    message_box(parent_, QMessageBox::Information, title, text)->exec();
}

void QtDialogs::warning(const QString& title, const QString& text) {
    message_box(parent_, QMessageBox::Warning, title, text)->exec();
}

void QtDialogs::error(const QString& title, const QString& text) {
    message_box(parent_, QMessageBox::Critical, title, text)->exec();
}

bool QtDialogs::ask_yes_no(const QString& title, const QString& text,
                           DefaultAnswer default_answer) {
    // Enter picks this button. Closing the box or pressing Escape counts as No, so only an
    // explicit or default Yes returns true.
    const auto default_button =
        default_answer == DefaultAnswer::yes ? QMessageBox::Yes : QMessageBox::No;
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No,
                                 default_button) == QMessageBox::Yes;
}

void QtDialogs::report(const RunReport& report) {
    // The dialog lives on the stack and owns the widgets and layouts made with new below, so they
    // go when this method returns.
    QDialog dialog(parent_);
    dialog.setWindowTitle(report.title);
    auto* layout = new QVBoxLayout(&dialog);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(&dialog);
    const QStyle::StandardPixmap kind =
        report.problems ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(dialog.style()->standardIcon(kind).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* overview = new QLabel(report.overview, &dialog);
    overview->setObjectName(QStringLiteral("report_overview"));
    overview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    overview->setWordWrap(true);
    top->addWidget(overview, 1);
    layout->addLayout(top);

    if (!report.receipt_path.isEmpty()) {
        // The path stands in the dialog, so the receipt can be found whatever opens it.
        auto* path = new QLabel(QStringLiteral("Receipt: ") + report.receipt_path, &dialog);
        path->setObjectName(QStringLiteral("receipt_path"));
        path->setTextFormat(Qt::PlainText);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setWordWrap(true);
        layout->addWidget(path);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    // The button's handler captures this flag by reference, which holds because exec() returns
    // before the flag goes out of scope.
    bool send_again = false;
    if (report.send_failed_again) {
        // A button with ActionRole does not close the dialog by itself, so this one's handler
        // calls accept(), while the receipt and copy buttons leave the report open.
        QPushButton* again = buttons->addButton(QStringLiteral("Send the failed ones again"),
                                                QDialogButtonBox::ActionRole);
        again->setObjectName(QStringLiteral("send_failed_again_btn"));
        QObject::connect(again, &QPushButton::clicked, &dialog, [&dialog, &send_again] {
            send_again = true;
            dialog.accept();
        });
    }
    if (report.open_receipt) {
        QPushButton* open =
            buttons->addButton(QStringLiteral("Open receipt"), QDialogButtonBox::ActionRole);
        open->setObjectName(QStringLiteral("open_receipt_btn"));
        QObject::connect(open, &QPushButton::clicked, &dialog, report.open_receipt);
    }
    if (!report.failures.isEmpty()) {
        // One line per failure, the full text as tooltip; the list scrolls instead of growing.
        auto* list = new QListWidget(&dialog);
        list->setObjectName(QStringLiteral("report_failures"));
        list->setTextElideMode(Qt::ElideRight);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setUniformItemSizes(true);
        for (const QString& failure : report.failures) {
            auto* item = new QListWidgetItem(failure, list);
            item->setToolTip(failure);
        }
        list->setMinimumWidth(480);
        // Twelve rows plus the frame at top and bottom: rows of 18 pixels and a 1 pixel frame give
        // 218. Row 0 exists because this branch needs at least one failure.
        list->setMaximumHeight(list->sizeHintForRow(0) * 12 + 2 * list->frameWidth());
        layout->addWidget(list, 1);
        QPushButton* copy =
            buttons->addButton(QStringLiteral("Copy list"), QDialogButtonBox::ActionRole);
        const QString all = report.failures.join(u'\n');
        QObject::connect(copy, &QPushButton::clicked, &dialog,
                         [all] { QApplication::clipboard()->setText(all); });
    }
    layout->addWidget(buttons);
    // Enter closes the report on every desktop style: only OK is a default button, so a reflex
    // Enter never sends again or opens anything.
    for (QAbstractButton* button : buttons->buttons()) {
        // Qt makes push buttons in a dialog auto-default, and one that has the focus then takes
        // Enter. The loop has to come after the optional buttons are added, or they would keep
        // that behaviour.
        if (auto* push = qobject_cast<QPushButton*>(button)) push->setAutoDefault(false);
    }
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setAutoDefault(true);
    ok->setDefault(true);
    ok->setFocus();
    // Wide enough to read a failure, never wider or taller than the screen.
    QSize largest(760, 100000);
    if (const QScreen* screen = parent_ != nullptr ? parent_->screen() : nullptr) {
        // The height of 100000 stands for no limit until a screen bounds it: an available area of
        // 1920 by 1040 gives 760 by 1040, one of 640 by 480 gives 640 by 480. Without a parent the
        // width limit of 760 still holds.
        largest = largest.boundedTo(screen->availableGeometry().size());
    }
    dialog.setMaximumSize(largest);
    // A failure's line reads as far as it can: which photo clashed, what the service said.
    if (!report.failures.isEmpty()) dialog.resize(largest.width(), dialog.sizeHint().height());
    dialog.exec();
    // Run after exec() has returned, so the new run does not start inside the report's modal loop.
    if (send_again) report.send_failed_again();
}

void open_with_system(const std::filesystem::path& file) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(qstring_from_path(file)))) return;
    // Reached when the system reports that it could not open the file; the result for the folder
    // is not checked.
    QDesktopServices::openUrl(QUrl::fromLocalFile(qstring_from_path(file.parent_path())));
}

std::optional<QString> QtDialogs::choose_folder(const QString& title, const QString& start_folder) {
    const QString folder = QFileDialog::getExistingDirectory(parent_, title, start_folder);
    // Qt returns an empty string when the chooser is cancelled, which becomes "no choice" here so
    // that callers do not take it for a path.
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

}  // namespace kestrova::app
