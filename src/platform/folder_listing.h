#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

// Listing a folder's entries. MinGW-w64's runtime cannot open a folder whose path is longer than
// 260 characters (its opendir works in a buffer of that size) and answers "no such file", so on
// Windows the listing goes to the system directly, where such paths work.
namespace kestrova::platform {

struct FolderEntry {
    enum class Kind { file, folder, link, other };
    std::filesystem::path path;  // the folder's path joined with the entry's name
    Kind kind = Kind::other;     // a link is a link, whatever it points to
};

// The entries of folder, in no particular order, "." and ".." left out. A failure part-way sets
// error and returns the entries listed until then.
std::vector<FolderEntry> folder_entries(const std::filesystem::path& folder,
                                        std::error_code& error);

}  // namespace kestrova::platform
