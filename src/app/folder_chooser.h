#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "app/dialogs.h"
#include "app/folder_memory.h"

namespace kestrova::app {

// A folder dialog that opens where this chooser's last choice was, and remembers the new one.
// Both tabs choose folders through the one instance, so each chooser keeps its own place.
class FolderChooser {
  public:
    FolderChooser(std::shared_ptr<Dialogs> dialogs, FolderMemory memory)
        : dialogs_(std::move(dialogs)), memory_(std::move(memory)) {}

    // The chosen folder, or nothing when the dialog was closed without a choice. chooser names
    // the place remembered ("photos", "compress_source", "compress_target").
    std::optional<QString> choose(const QString& title, const char* chooser) const {
        const auto chosen = dialogs_->choose_folder(title, memory_.start_folder(chooser));
        if (chosen) memory_.remember(chooser, *chosen);
        return chosen;
    }

    const FolderMemory& memory() const { return memory_; }

  private:
    std::shared_ptr<Dialogs> dialogs_;
    FolderMemory memory_;
};

}  // namespace kestrova::app
