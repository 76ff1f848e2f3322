#include "app/unbroken_addresses.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>

namespace kestrova::app {

AddressedText addresses_on_own_lines(const QString& text) {
    static const QRegularExpression ADDRESS(
        QStringLiteral(R"([^\s@"'<>(),;]+@[^\s@"'<>(),;]+\.\w+)"));
    AddressedText result;
    qsizetype at = 0;
    auto matches = ADDRESS.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString before = text.mid(at, match.capturedStart() - at);
        // The space before the address becomes the line break; a line start stays as it is.
        if (before.endsWith(u' ')) before.chop(1);
        if (!before.isEmpty() && !before.endsWith(u'\n')) before += u'\n';
        result.text += before + match.captured();
        result.addresses.push_back(match.captured());
        at = match.capturedEnd();
        // The rest of the line goes on the next one, unless it is only the sentence's end.
        if (at < text.size() && text[at] == u' ') {
            result.text += u'\n';
            ++at;
        }
    }
    result.text += text.mid(at);
    return result;
}

std::unique_ptr<QMessageBox> message_box(QWidget* parent, QMessageBox::Icon icon,
                                         const QString& title, const QString& text) {
    const AddressedText shown = addresses_on_own_lines(text);
    auto box = std::make_unique<QMessageBox>(icon, title, shown.text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        const QFontMetrics metrics(label->font());
        int widest = 0;
        for (const QString& address : shown.addresses) {
            widest = std::max(widest, metrics.horizontalAdvance(address));
        }
        // A little room for the label's own margins and rounding.
        if (widest > 0) label->setMinimumWidth(widest + metrics.averageCharWidth());
    }
    return box;
}

}  // namespace kestrova::app
