#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "app/desktop_notifier.h"

namespace kestrova::app {

// The freedesktop notification service (org.freedesktop.Notifications) on the session bus, or no
// notifier where there is no such bus or service. Only Linux and other freedesktop systems have
// it; elsewhere this always gives nothing.
std::shared_ptr<DesktopNotifier> make_freedesktop_notifier(std::function<void()> on_click);

// The same on a given bus address; tests start a bus of their own.
std::shared_ptr<DesktopNotifier> make_freedesktop_notifier(const QString& bus_address,
                                                           std::function<void()> on_click);

}  // namespace kestrova::app
