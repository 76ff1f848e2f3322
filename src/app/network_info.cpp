#include "app/network_info.h"

#include <QNetworkInformation>

namespace kestrova::app {

bool connection_is_metered() {
    using Feature = QNetworkInformation::Feature;
    if (QNetworkInformation::instance() == nullptr &&
        !QNetworkInformation::loadBackendByFeatures(Feature::Metered)) {
        return false;
    }
    const QNetworkInformation* info = QNetworkInformation::instance();
    return info != nullptr && info->supports(Feature::Metered) && info->isMetered();
}

}  // namespace kestrova::app
