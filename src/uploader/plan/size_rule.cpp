#include "uploader/plan/size_rule.h"

#include <optional>

#include "uploader/prepare/photo_preparation.h"

namespace kestrova::uploader {

namespace {

// The cap in whole MB, as the photographer knows it; nothing for an event without a cap.
std::optional<long long> cap_megabytes(const std::string& photo_quality) {
    const auto found = QUALITY_LIMIT_BYTES.find(photo_quality);
    if (found == QUALITY_LIMIT_BYTES.end()) return std::nullopt;
    return found->second / (1024 * 1024);
}

}  // namespace

std::string size_rule_text(const std::string& photo_quality) {
    const auto cap = cap_megabytes(photo_quality);
    if (!cap) return "Photos are sent as they are";
    return "Photos larger than " + std::to_string(*cap) + " MB are reduced to fit";
}

std::string size_rule_confirmation(const std::string& photo_quality) {
    const auto cap = cap_megabytes(photo_quality);
    if (!cap) return {};
    return "This event's rule: photos larger than " + std::to_string(*cap) +
           " MB are reduced to fit.";
}

}  // namespace kestrova::uploader
