#pragma once

#include <filesystem>
#include <functional>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace kestrova::app {

// One window per user: two windows uploading the same folder would send every photo twice. The
// first start holds a lock file in the per-user data directory and listens on a local socket; a
// later start finds the lock held, knocks on the socket so the first comes to the front, and
// leaves. A lock left by a crashed run names a process that is gone and is taken over.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    explicit SingleInstance(const std::filesystem::path& data_dir);

    enum class Claim { first, handed_over, already_running };

    // first: this process holds the lock and calls on_knock for every later start. handed_over:
    // another holds it and was asked to come forward. already_running: another holds it but could
    // not be reached; this start must not open a window either.
    Claim claim(std::function<void()> on_knock);

  private:
    QLockFile lock_;
    QString socket_name_;
    QLocalServer server_;
};

}  // namespace kestrova::app
