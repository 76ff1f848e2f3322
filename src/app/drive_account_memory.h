#pragma once

#include <filesystem>

#include <QString>

namespace kestrova::app {

// The service's Google Drive account, as the last scan that named it gave it, kept in a file of
// its own beside the preferences file (so that file keeps its format): a photographer who has not
// shared a folder yet needs the address before any scan can name it.
class DriveAccountMemory {
  public:
    explicit DriveAccountMemory(std::filesystem::path file) : file_(std::move(file)) {}

    // The remembered address, or empty.
    QString account() const;

    // Keeps the address for the next start. Failing to write it costs only that convenience, so
    // a failure is ignored.
    void remember(const QString& account) const;

  private:
    std::filesystem::path file_;
};

}  // namespace kestrova::app
