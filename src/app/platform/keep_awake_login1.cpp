// Linux: the login manager's inhibitor over D-Bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "app/platform/keep_awake_login1.h"

namespace kestrova::app {

namespace {

class Login1KeepAwake : public QObject, public KeepAwake {
  public:
    explicit Login1KeepAwake(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Asynchronous, so a slow login manager never holds up the window; an answer that comes
    // after the release is dropped, which closes its descriptor at once.
    void hold(const QString& why) override {
        ++generation_;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << QStringLiteral("Kestrova") << why
             << QStringLiteral("block");
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, generation = generation_](QDBusPendingCallWatcher* finished) {
                    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                    if (reply.isValid() && generation == generation_) inhibitor_ = reply.value();
                    finished->deleteLater();
                });
    }

    void release() override {
        ++generation_;
        inhibitor_ = QDBusUnixFileDescriptor();
    }

  private:
    QDBusConnection bus_;
    QDBusUnixFileDescriptor inhibitor_;  // closed when replaced
    unsigned generation_ = 0;            // of the newest hold or release
};

}  // namespace

std::shared_ptr<KeepAwake> make_login1_keep_awake(const QString& bus_address) {
    QDBusConnection bus = QDBusConnection::connectToBus(bus_address, QStringLiteral("keep-awake"));
    if (!bus.isConnected()) return nullptr;
    return std::make_shared<Login1KeepAwake>(bus);
}

std::shared_ptr<KeepAwake> make_keep_awake() {
    // The login manager lives on the system bus.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return nullptr;
    return std::make_shared<Login1KeepAwake>(bus);
}

}  // namespace kestrova::app
