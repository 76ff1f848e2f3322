#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace kestrova::app {

void QtDialogs::info(const QString& title, const QString& text) {
    QMessageBox::information(parent_, title, text);
}

void QtDialogs::warning(const QString& title, const QString& text) {
    QMessageBox::warning(parent_, title, text);
}

void QtDialogs::error(const QString& title, const QString& text) {
    QMessageBox::critical(parent_, title, text);
}

bool QtDialogs::ask_yes_no(const QString& title, const QString& text) {
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<QString> QtDialogs::choose_folder(const QString& title) {
    const QString folder = QFileDialog::getExistingDirectory(parent_, title);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

}  // namespace kestrova::app
