// Systems without the freedesktop notification service (Windows, macOS) use the tray's messages.
#include "app/platform/freedesktop_notifier.h"

namespace kestrova::app {

std::shared_ptr<DesktopNotifier> make_freedesktop_notifier(std::function<void()>) {
    return nullptr;
}

std::shared_ptr<DesktopNotifier> make_freedesktop_notifier(const QString&, std::function<void()>) {
    return nullptr;
}

}  // namespace kestrova::app
