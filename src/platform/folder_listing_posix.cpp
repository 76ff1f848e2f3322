/*
 * Walks the folder with a non-throwing directory_iterator, so failures reach the caller through
 * error.
 */
#if !defined(_WIN32)

#include "platform/folder_listing.h"

namespace kestrova::platform {

std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder,
                                        std::error_code& error) {
    std::vector<FolderEntry> entries;
    error.clear();
    std::filesystem::directory_iterator it(folder, error);
    if (error) return entries;
    // A failed increment sets error and makes the iterator equal to end, so the loop stops with
    // the entries gathered so far.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) return entries;
        std::error_code kind_error;
        FolderEntry entry{it->path()};
        // The link test comes first because is_directory and is_regular_file follow links. A
        // failed query goes to kind_error and does not end the listing.
        if (it->is_symlink(kind_error)) {
            entry.kind = FolderEntry::Kind::link;
        } else if (it->is_directory(kind_error)) {
            entry.kind = FolderEntry::Kind::folder;
        } else if (it->is_regular_file(kind_error)) {
            entry.kind = FolderEntry::Kind::file;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace kestrova::platform

#endif
