/*
 * Judges from the text alone whether an email address or an event code is complete, and reads the
 * count out of a progress line. The functions share no state; unusable input gives false or an
 * empty optional.
 */
#include "app/assignment_rules.h"

#include <QChar>
#include <QList>

namespace kestrova::app {

bool email_looks_complete(const QString& email) {
    const QString address = email.trimmed();
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0) return false;
    const QString domain = address.mid(at + 1);
    const qsizetype dot = domain.lastIndexOf(u'.');
    if (dot < 0) return false;
    return domain.size() - dot - 1 >= 2;
}

bool event_code_looks_complete(const QString& event_code) {
    // Counted in code points, because a digit outside the basic plane takes two QChars.
    const QList<uint> code_points = event_code.trimmed().toUcs4();
    if (code_points.size() != 8) return false;
    for (const uint cp : code_points) {
        if (QChar::digitValue(cp) < 0) return false;
    }
    return true;
}

std::optional<long long> progress_count(const QString& message) {
    if (!message.startsWith(u'[')) return std::nullopt;
    const qsizetype slash = message.indexOf(u'/');
    if (slash < 0) return std::nullopt;
    const QList<uint> text = message.mid(1, slash - 1).trimmed().toUcs4();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        // Decimal digits of any script, as an integer reader takes them.
        if (!QChar::isDigit(text[i])) return std::nullopt;
        value = value * 10 + QChar::digitValue(text[i]);
        // Checked after each digit, so the next multiplication by ten starts from at most
        // 1'000'000'000'000 and cannot overflow.
        if (value > 1'000'000'000'000LL) return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace kestrova::app
