/*
 * Delivers messages outside the window through the first channel that works, and brings the window
 * back to the front. The factory tries the freedesktop service, then the system tray, and returns
 * null when neither is there, so callers must test the pointer. Both channels are given the same
 * click handler.
 */
#include "app/desktop_notifier.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/platform/freedesktop_notifier.h"

namespace kestrova::app {

namespace {

// The tray icon is shown only while it carries a message, so the program leaves no icon behind in
// the tray between runs.
class TrayNotifier : public DesktopNotifier {
  public:
    TrayNotifier(QWidget* window, std::function<void()> on_click) : tray_(window) {
        // The icon is read once, here, so the window must have its icon before the notifier is
        // made.
        tray_.setIcon(window->windowIcon());
        tray_.setToolTip(QStringLiteral("Kestrova"));
        QObject::connect(&tray_, &QSystemTrayIcon::messageClicked, &tray_,
                         [this, on_click = std::move(on_click)] {
                             tray_.hide();
                             on_click();
                         });
        // A click on the icon itself only takes it away; on_click runs for the message alone.
        QObject::connect(&tray_, &QSystemTrayIcon::activated, &tray_, [this] { tray_.hide(); });
    }

    void notify(const QString& title, const QString& text) override {
        // Qt drops a message whose tray icon is not visible, so show() has to come first.
        tray_.show();
        tray_.showMessage(title, text, tray_.icon());
    }

  private:
    QSystemTrayIcon tray_;
};

}  // namespace

std::shared_ptr<DesktopNotifier> make_desktop_notifier(QWidget* window,
                                                       std::function<void()> on_click) {
    // on_click is copied here, not moved, because the tray fallback below still needs it.
    if (auto freedesktop = make_freedesktop_notifier(on_click)) return freedesktop;
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        return std::make_shared<TrayNotifier>(window, std::move(on_click));
    }
    return nullptr;
}

void bring_to_front(QWidget* window) {
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace kestrova::app
