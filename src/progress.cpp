/*
 * Writes the "[done/total] " start of a progress line and reads the count back out of one. The
 * reader is strict: anything but an optional sign and digits before the slash gives nothing.
 */
#include "progress.h"

#include "unicode_digits.h"
#include "uploader/unicode_text.h"

namespace kestrova {

std::string progress_position(long long done, long long total) {
    return "[" + std::to_string(done) + "/" + std::to_string(total) + "] ";
}

std::optional<long long> progress_count(const std::string& message) {
    if (message.empty() || message.front() != '[') return std::nullopt;
    const std::size_t slash = message.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // "[ 12 /40] x" is cut to " 12 " and trimmed to "12".
    const std::string text = uploader::trim_white_space(message.substr(1, slash - 1));
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Catches both "[/40]" and a sign without digits.
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    while (i < text.size()) {
        const auto point = uploader::next_code_point(text, i);
        const auto digit = point.value ? decimal_digit_value(*point.value) : std::nullopt;
        if (!digit) return std::nullopt;
        value = value * 10 + *digit;
        // Checked after each digit, so a long run of digits stops here well before value could
        // overflow.
        if (value > 1'000'000'000'000LL) return std::nullopt;
        i += point.length;
    }
    return negative ? -value : value;
}

}  // namespace kestrova
