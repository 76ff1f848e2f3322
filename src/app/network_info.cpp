/*
 * Answers two questions about the network through Qt's shared QNetworkInformation object, loading
 * a platform backend if none is loaded yet. The first is asked afresh on each call; the second
 * yields a reader that follows later changes.
 */
#include "app/network_info.h"

#include <atomic>
#include <memory>

#include <QNetworkInformation>

namespace kestrova::app {

bool connection_is_metered() {
    using Feature = QNetworkInformation::Feature;
    if (QNetworkInformation::instance() == nullptr &&
        !QNetworkInformation::loadBackendByFeatures(Feature::Metered)) {
        return false;
    }
    const QNetworkInformation* info = QNetworkInformation::instance();
    // The object may have been loaded for the other feature, so support for this one is checked
    // before its answer counts.
    return info != nullptr && info->supports(Feature::Metered) && info->isMetered();
}

std::function<bool()> captive_portal_reader() {
    using Feature = QNetworkInformation::Feature;
    if (QNetworkInformation::instance() == nullptr &&
        !QNetworkInformation::loadBackendByFeatures(Feature::CaptivePortal)) {
        return {};
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    if (info == nullptr || !info->supports(Feature::CaptivePortal)) return {};
    // Runs ask from their own threads; the platform's object belongs to the window's.
    auto behind = std::make_shared<std::atomic<bool>>(info->isBehindCaptivePortal());
    // Handler and reader share ownership of the flag, so it lasts as long as either does.
    QObject::connect(info, &QNetworkInformation::isBehindCaptivePortalChanged, info,
                     [behind](bool now) { behind->store(now); });
    return [behind] { return behind->load(); };
}

}  // namespace kestrova::app
