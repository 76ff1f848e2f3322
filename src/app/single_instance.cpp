#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QThread>

#include "app/path_text.h"
#include "platform/platform.h"

namespace kestrova::app {

namespace {

// A socket file beside the lock where its path fits the system's limit for socket paths, else a
// name derived from the data directory (per user, since the data directory is). Windows names
// pipes, not files.
QString socket_name_for(const std::filesystem::path& data_dir) {
    const QString beside = qstring_from_path(data_dir / "instance.socket");
    const bool fits = current_platform() != Platform::windows && beside.toLocal8Bit().size() < 100;
    if (fits) return beside;
    const QByteArray hash =
        QCryptographicHash::hash(beside.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("kestrova-") + QString::fromLatin1(hash);
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& data_dir)
    : lock_(qstring_from_path(data_dir / "instance.lock")),
      socket_name_(socket_name_for(data_dir)) {
    // Staleness by the holder's process alone, never by age: a run may last all night.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

SingleInstance::Claim SingleInstance::claim(std::function<void()> on_knock) {
    if (lock_.tryLock(0)) {
        // Holding the lock, any socket left behind is a crashed run's.
        QLocalServer::removeServer(socket_name_);
        connect(&server_, &QLocalServer::newConnection, this,
                [this, on_knock = std::move(on_knock)] {
                    while (QLocalSocket* knock = server_.nextPendingConnection()) {
                        knock->disconnectFromServer();
                        knock->deleteLater();
                        on_knock();
                    }
                });
        server_.listen(socket_name_);
        return Claim::first;
    }
    if (lock_.error() != QLockFile::LockFailedError) {
        // The lock cannot be written at all (permissions): guarding must not keep anyone out.
        return Claim::first;
    }
    // The holder may have taken the lock a moment ago and not be listening yet.
    for (int attempt = 0; attempt < 30; ++attempt) {
        QLocalSocket knock;
        knock.connectToServer(socket_name_);
        if (knock.waitForConnected(1000)) {
            knock.disconnectFromServer();
            return Claim::handed_over;
        }
        QThread::msleep(100);
    }
    return Claim::already_running;
}

}  // namespace kestrova::app
