#pragma once

#include <memory>

#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace kestrova::app {

// A message whose email addresses each stand on a line of their own, and those addresses: a
// word-wrapping label breaks "drive-reader@project.iam.gserviceaccount.com" at a hyphen whenever
// the first part still fits the line, and a photographer then copies or types half of it.
struct AddressedText {
    QString text;
    QStringList addresses;
};
AddressedText addresses_on_own_lines(const QString& text);

// A message box for text that may hold addresses: each on its own line, and the text wide
// enough that no address is broken.
std::unique_ptr<QMessageBox> message_box(QWidget* parent, QMessageBox::Icon icon,
                                         const QString& title, const QString& text);

}  // namespace kestrova::app
