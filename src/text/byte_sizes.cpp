#include "text/byte_sizes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/ascii_text.h"

namespace kestrova {

std::string size_text(long long bytes) {
    const double magnitude = static_cast<double>(std::llabs(bytes));
    const char* sign = bytes < 0 ? "-" : "";
    char text[48];
    if (magnitude < KB) {
        std::snprintf(text, sizeof text, "%s%.0f B", sign, magnitude);
    } else if (magnitude < MB) {
        std::snprintf(text, sizeof text, "%s%.1f KB", sign, magnitude / KB);
    } else if (magnitude < GB) {
        std::snprintf(text, sizeof text, "%s%.1f MB", sign, magnitude / MB);
    } else {
        std::snprintf(text, sizeof text, "%s%.2f GB", sign, magnitude / GB);
    }
    return text;
}

namespace {

// Digits with at most one point, read by hand: strtod follows the locale, which the window sets
// from the desktop's, where the point may be a comma.
double decimal_value(const std::string& number) {
    double value = 0;
    double scale = 1;
    bool fraction = false;
    for (const char c : number) {
        if (c == '.') {
            fraction = true;
        } else if (fraction) {
            // Each fractional digit weighs a tenth of the one before: "2.5" gives 2, then adds 5 *
            // 0.1.
            scale /= 10;
            value += (c - '0') * scale;
        } else {
            value = value * 10 + (c - '0');
        }
    }
    return value;
}

}  // namespace

std::optional<double> parse_rate(std::string_view text) {
    const std::string trimmed = trim_ascii_space(std::string(text));
    if (trimmed == "0") return 0.0;
    std::size_t digits = 0;
    while (digits < trimmed.size() &&
           ((trimmed[digits] >= '0' && trimmed[digits] <= '9') || trimmed[digits] == '.')) {
        ++digits;
    }
    const std::string number = trimmed.substr(0, digits);
    if (number.empty() || number == "." || number.find('.') != number.rfind('.')) {
        return std::nullopt;
    }
    const std::string unit = ascii_lower(trim_ascii_space(trimmed.substr(digits)));
    struct Unit {
        const char* name;
        double bytes_per_second;
    };
    // Bytes in the product's one unit; bits as networks count them, in thousands.
    static const Unit UNITS[] = {{"b/s", 1},         {"kb/s", KB},        {"mb/s", MB},
                                 {"gb/s", GB},       {"kbit/s", 1e3 / 8}, {"mbit/s", 1e6 / 8},
                                 {"gbit/s", 1e9 / 8}};
    for (const Unit& candidate : UNITS) {
        if (unit == candidate.name) return decimal_value(number) * candidate.bytes_per_second;
    }
    return std::nullopt;
}

}  // namespace kestrova
