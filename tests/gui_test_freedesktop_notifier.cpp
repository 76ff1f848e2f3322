// Notifications over the freedesktop notification service, on a session bus the test starts, with
// a stand-in notification service registered on it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QVariantMap>

#include "app/platform/freedesktop_notifier.h"
#include "support/gui/window_harness.h"
#include "support/temp_dir.h"

namespace kestrova::testing {
namespace {

// Runs a private session bus, puts a recording notification service on it and checks the notifier
// from both sides. A notification travels over the bus to Notify, which stores its arguments and
// returns an id; invoke() sends a click back with an id, and the notifier must react only to its
// own. The service has to be registered before the notifier is made, since without it there is
// none.
const QString PATH = "/org/freedesktop/Notifications";
const QString INTERFACE = "org.freedesktop.Notifications";

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Call {
        QString app_name, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    std::vector<Call> calls;

  public slots:
    // Qt derives the D-Bus signature from these parameter types, so changing one would keep the
    // notifier's call from matching.
    uint Notify(const QString& app_name, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        calls.push_back({app_name, summary, body, actions, hints});
        // The call is stored first, so the first notification gets 101, the id used for the clicks
        // below.
        return 100 + static_cast<uint>(calls.size());
    }
};

class SessionBus : public ::testing::Test {
  protected:
    SessionBus() {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                     "--address=unix:dir=" + QString::fromStdString(dir.path())});
        // The bus prints its address as its first line once it listens. A constructor cannot use
        // ASSERT, so a failure is only recorded here.
        EXPECT_TRUE(daemon.waitForReadyRead(10000)) << "dbus-daemon did not start";
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~SessionBus() override {
        // Waiting for the end keeps the process from outliving the directory that holds its
        // socket.
        daemon.kill();
        daemon.waitForFinished();
    }
    void invoke(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(PATH, INTERFACE, "ActionInvoked");
        signal << id << action;
        // An existing connection of this name is reused, so the signal comes from the connection
        // that owns the service.
        QDBusConnection::connectToBus(address, "service").send(signal);
    }

    TempDir dir;
    QProcess daemon;
    QString address;
};

TEST_F(SessionBus, NoServiceNoNotifier) {
    // First a running bus without the service, then no bus at all.
    EXPECT_EQ(app::make_freedesktop_notifier(address, [] {}), nullptr);
    EXPECT_EQ(app::make_freedesktop_notifier("unix:path=/nonexistent/bus", [] {}), nullptr);
}

TEST_F(SessionBus, NotifiesAndAClickOnItsOwnNotificationComesBack) {
    NotificationService service;
    QDBusConnection service_bus = QDBusConnection::connectToBus(address, "service");
    // The object is exported before the name is claimed, so nobody can find the name without it.
    ASSERT_TRUE(service_bus.registerObject(PATH, &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service_bus.registerService(INTERFACE));

    int clicks = 0;
    auto notifier = app::make_freedesktop_notifier(address, [&] { ++clicks; });
    ASSERT_NE(notifier, nullptr);
    notifier->notify("Kestrova", "Upload finished: 812 delivered, 3 failed");
    ASSERT_TRUE(wait_until([&] { return service.calls.size() == 1; }));
    const auto& call = service.calls.front();
    EXPECT_EQ(call.app_name, "Kestrova");
    EXPECT_EQ(call.summary, "Kestrova");
    EXPECT_EQ(call.body, "Upload finished: 812 delivered, 3 failed");
    EXPECT_EQ(call.actions.value(0), "default");
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "kestrova");

    // Clicks on other programs' notifications, and other actions, are not ours.
    invoke(7, "default");
    invoke(101, "dismiss");
    invoke(101, "default");
    // A wrongly accepted signal could also end this wait, but the right one would then raise the
    // count past the final check.
    ASSERT_TRUE(wait_until([&] { return clicks == 1; }));
    invoke(101, "default");  // one click per notification
    pump_for(200);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace kestrova::testing

#include "gui_test_freedesktop_notifier.moc"
