#pragma once

#include <functional>
#include <memory>

#include <QString>

class QWidget;

namespace kestrova::app {

// Tells the photographer, outside the window, how a long run ended. Implementations show a
// notification of the desktop and call the click handler they were made with when it is clicked.
class DesktopNotifier {
  public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const QString& title, const QString& text) = 0;
};

// What the desktop offers: the freedesktop notification service where one answers on the session
// bus, else the system tray's messages, else nothing (a null pointer). on_click runs on the UI
// thread.
std::shared_ptr<DesktopNotifier> make_desktop_notifier(QWidget* window,
                                                       std::function<void()> on_click);

// Shows the window, restores it from the task bar and asks the desktop to give it the focus.
void bring_to_front(QWidget* window);

}  // namespace kestrova::app
