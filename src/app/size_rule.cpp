#include "app/size_rule.h"

#include <optional>

#include "uploader/photo_preparation.h"

namespace kestrova::app {

namespace {

// The cap in whole MB, as the photographer knows it; nothing for an event without a cap.
std::optional<long long> cap_megabytes(const std::string& photo_quality) {
    const auto found = uploader::QUALITY_LIMIT_BYTES.find(photo_quality);
    if (found == uploader::QUALITY_LIMIT_BYTES.end()) return std::nullopt;
    return found->second / (1024 * 1024);
}

}  // namespace

QString size_rule_text(const std::string& photo_quality) {
    const auto cap = cap_megabytes(photo_quality);
    if (!cap) return QStringLiteral("Photos are sent as they are");
    return QStringLiteral("Photos larger than %1 MB are reduced to fit").arg(*cap);
}

QString size_rule_confirmation(const std::string& photo_quality) {
    const auto cap = cap_megabytes(photo_quality);
    if (!cap) return {};
    return QStringLiteral("This event's rule: photos larger than %1 MB are reduced to fit.")
        .arg(*cap);
}

}  // namespace kestrova::app
