#pragma once

#include <filesystem>
#include <vector>

#include <QString>

namespace kestrova::app {

// Where each folder chooser opens: in the folder chosen with it last time, kept in a file of its
// own beside the preferences file (so that file keeps its format), else in the user's Pictures
// folder, else the home folder; never in the program's own folder. The same file keeps each
// event's recent photo folders.
class FolderMemory {
  public:
    explicit FolderMemory(std::filesystem::path file) : file_(std::move(file)) {}

    // The folder a chooser ("photos", "compress_source", "compress_target") opens in.
    QString start_folder(const char* chooser) const;

    // Keeps a choice for the next time. Failing to write it costs only that convenience, so a
    // failure is ignored.
    void remember(const char* chooser, const QString& folder) const;

    // The photo folders last used for an event, newest first, at most RECENT_FOLDERS of them;
    // the first is the one a restart puts back.
    std::vector<QString> recent_folders(const QString& event_code) const;
    void remember_recent(const QString& event_code, const QString& folder) const;

    static constexpr std::size_t RECENT_FOLDERS = 5;

  private:
    std::filesystem::path file_;
};

}  // namespace kestrova::app
