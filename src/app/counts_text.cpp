#include "app/counts_text.h"

#include <cmath>

namespace kestrova::app {

QString count_text(long long count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count == 1 ? one : many));
}

QString image_files_found(std::size_t count) {
    return count_text(static_cast<long long>(count), "image file", "image files") +
           QStringLiteral(" found");
}

QString duration_text(double seconds) {
    // A negative or non-finite reading reads as no time rather than wrapping around.
    const long long whole =
        std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    if (whole < 60) return QStringLiteral("%1s").arg(whole);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60);
}

}  // namespace kestrova::app
