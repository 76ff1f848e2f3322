#pragma once

#include <filesystem>

#include <QString>

namespace kestrova::app {

// Where each folder chooser opens: in the folder chosen with it last time, kept in a file of its
// own beside the preferences file (so that file keeps its format), else in the user's Pictures
// folder, else the home folder; never in the program's own folder.
class FolderMemory {
  public:
    explicit FolderMemory(std::filesystem::path file) : file_(std::move(file)) {}

    // The folder a chooser ("photos", "compress_source", "compress_target") opens in.
    QString start_folder(const char* chooser) const;

    // Keeps a choice for the next time. Failing to write it costs only that convenience, so a
    // failure is ignored.
    void remember(const char* chooser, const QString& folder) const;

  private:
    std::filesystem::path file_;
};

}  // namespace kestrova::app
