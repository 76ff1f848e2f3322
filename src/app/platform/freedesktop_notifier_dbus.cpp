// Notifications through the freedesktop notification service on the session bus.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include "app/platform/freedesktop_notifier.h"

namespace kestrova::app {

namespace {

// Sends notifications over D-Bus and runs a callback when one of them is clicked. The factories
// check through service_available that a service can answer and return null otherwise. After that,
// notify sends its call without waiting, the reply's id goes into shown_, and a later
// ActionInvoked signal is matched against that set. Replies and signals arrive through the Qt
// event loop, so clicks go unnoticed unless it runs.
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");

// Notification daemons are often started by the bus on their first call, so a service that is
// only activatable counts as present.
bool service_available(QDBusConnection& bus) {
    // Must come before interface(), which is of no use without a connection.
    if (!bus.isConnected()) return false;
    if (bus.interface()->isServiceRegistered(SERVICE)) return true;
    // Asked only when the service isn't running yet. This call blocks until the bus answers, and
    // an error reply counts as no service.
    const QDBusReply<QStringList> names = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames")));
    return names.isValid() && names.value().contains(SERVICE);
}

class FreedesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT

  public:
    FreedesktopNotifier(QDBusConnection bus, std::function<void()> on_click)
        : bus_(std::move(bus)), on_click_(std::move(on_click)) {
        bus_.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActionInvoked"), this,
                     SLOT(_on_action_invoked(uint, QString)));
    }

    // Asynchronous, so a slow notification daemon never holds up the window.
    void notify(const QString& title, const QString& text) override {
        QDBusMessage call =
            QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
        // The types matter, as D-Bus matches the call by signature: 0u goes out unsigned and -1
        // signed. Zero asks for a new notification instead of replacing one, and -1 leaves the
        // display time to the service.
        call << QStringLiteral("Kestrova") << 0u << QStringLiteral("kestrova") << title << text
             << QStringList{QStringLiteral("default"), QStringLiteral("Show Kestrova")}
             << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("kestrova")}} << -1;
        // The watcher is a child of this object, so destroying the notifier also drops replies
        // still pending.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* finished) {
                    const QDBusPendingReply<uint> reply = *finished;
                    if (reply.isValid()) shown_.insert(reply.value());
                    finished->deleteLater();
                });
    }

  private slots:
    // The service signals every client's clicks; only ours count.
    void _on_action_invoked(uint id, const QString& action) {
        // The action is compared first, so another action leaves the id in place. remove() is true
        // only if the id was present, so each id triggers the callback once at most.
        if (action == QStringLiteral("default") && shown_.remove(id)) on_click_();
    }

  private:
    QDBusConnection bus_;
    std::function<void()> on_click_;
    QSet<uint> shown_;
};

std::shared_ptr<DesktopNotifier> make_on(QDBusConnection bus, std::function<void()> on_click) {
    if (!service_available(bus)) return nullptr;
    return std::make_shared<FreedesktopNotifier>(std::move(bus), std::move(on_click));
}

}  // namespace

std::shared_ptr<DesktopNotifier> make_freedesktop_notifier(std::function<void()> on_click) {
    return make_on(QDBusConnection::sessionBus(), std::move(on_click));
}

std::shared_ptr<DesktopNotifier> make_freedesktop_notifier(const QString& bus_address,
                                                           std::function<void()> on_click) {
    // The address doubles as the connection name, so a second notifier on the same address shares
    // the connection.
    return make_on(QDBusConnection::connectToBus(bus_address, bus_address), std::move(on_click));
}

}  // namespace kestrova::app

#include "freedesktop_notifier_dbus.moc"
