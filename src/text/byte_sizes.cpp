#include "text/byte_sizes.h"

#include <cstdio>
#include <cstdlib>

namespace kestrova {

std::string size_text(long long bytes) {
    const double magnitude = static_cast<double>(std::llabs(bytes));
    const char* sign = bytes < 0 ? "-" : "";
    char text[48];
    if (magnitude < 1e3) {
        std::snprintf(text, sizeof text, "%s%.0f B", sign, magnitude);
    } else if (magnitude < 1e6) {
        std::snprintf(text, sizeof text, "%s%.1f KB", sign, magnitude / 1e3);
    } else if (magnitude < 1e9) {
        std::snprintf(text, sizeof text, "%s%.1f MB", sign, magnitude / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%s%.2f GB", sign, magnitude / 1e9);
    }
    return text;
}

}  // namespace kestrova
