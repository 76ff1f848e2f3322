// Keeping the computer awake: the login manager's inhibitor, taken and released for real on a
// session bus the test starts, with a stand-in login manager registered on it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>

#include "app/platform/keep_awake_login1.h"
#include "support/gui/window_harness.h"
#include "support/temp_dir.h"

namespace kestrova::testing {
namespace {

// Hands out the write end of a pipe as the inhibitor and keeps the read end: once every copy of
// the write end is closed, the read end reports its end, which is how the real login manager
// sees an inhibitor released.
class LoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    ~LoginManager() override {
        for (int fd : read_ends) close(fd);
    }
    QStringList calls;
    std::vector<int> read_ends;

    // Whether inhibitor n has been released.
    bool released(std::size_t n) const {
        pollfd probe{read_ends.at(n), POLLIN, 0};
        if (poll(&probe, 1, 0) != 1) return false;
        char byte;
        return read(read_ends.at(n), &byte, 1) == 0;
    }

  public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        calls << QStringList{what, who, why, mode}.join('|');
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return {};
        read_ends.push_back(ends[0]);
        QDBusUnixFileDescriptor inhibitor(ends[1]);  // holds a copy of its own
        close(ends[1]);
        return inhibitor;
    }
};

TEST(KeepAwake, TakesAndReleasesTheLoginManagersInhibitor) {
    TempDir dir;
    QProcess daemon;
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                 "--address=unix:dir=" + QString::fromStdString(dir.path())});
    ASSERT_TRUE(daemon.waitForReadyRead(10000)) << "dbus-daemon did not start";
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();

    LoginManager manager;
    QDBusConnection service = QDBusConnection::connectToBus(address, "login1");
    ASSERT_TRUE(service.registerObject("/org/freedesktop/login1", &manager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.login1"));

    auto keep_awake = app::make_login1_keep_awake(address);
    ASSERT_NE(keep_awake, nullptr);
    keep_awake->hold("Upload running");
    ASSERT_TRUE(wait_until([&] { return manager.read_ends.size() == 1; }));
    EXPECT_EQ(manager.calls, QStringList({"sleep:idle|Kestrova|Upload running|block"}));
    pump_for(100);  // the answer reaches the window's side
    EXPECT_FALSE(manager.released(0));
    keep_awake->release();
    EXPECT_TRUE(wait_until([&] { return manager.released(0); }));

    // A release before the answer arrives: the late inhibitor is let go at once.
    keep_awake->hold("Compression running");
    keep_awake->release();
    ASSERT_TRUE(wait_until([&] { return manager.read_ends.size() == 2; }));
    EXPECT_TRUE(wait_until([&] { return manager.released(1); }));

    service.unregisterService("org.freedesktop.login1");
    daemon.kill();
    daemon.waitForFinished();
}

}  // namespace
}  // namespace kestrova::testing

#include "gui_test_keep_awake.moc"
