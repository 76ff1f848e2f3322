/*
 * Lists a folder on Windows by turning its path into a wildcard pattern and walking the matches of
 * one search handle. A failure to build the pattern or open the search gives an empty list, while
 * a failure during the walk keeps what was found. System error codes pass through error_of, so
 * callers can compare the common ones with std::errc.
 */
#if defined(_WIN32)

#include <windows.h>

#include <string>

#include "platform/folder_listing.h"

namespace fs = std::filesystem;

namespace kestrova::platform {

namespace {

// The folder's search pattern in the extended-length form ("\\?\C:\...", "\\?\UNC\server\..."),
// which no length limit applies to; that form takes no "." or "/", so the path is made whole and
// normal first.
std::wstring search_pattern(const fs::path& folder, std::error_code& error) {
    fs::path whole = fs::absolute(folder, error);
    if (error) return {};
    std::wstring text = whole.lexically_normal().make_preferred().native();
    while (text.size() > 3 && text.back() == L'\\') text.pop_back();
    if (text.starts_with(LR"(\\?\)")) {
        // already extended-length
    } else if (text.starts_with(LR"(\\)")) {
        text = LR"(\\?\UNC\)" + text.substr(2);
    } else {
        text = LR"(\\?\)" + text;
    }
    if (text.back() != L'\\') text += L'\\';
    return text + L'*';
}

std::error_code error_of(DWORD code) {
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (code == ERROR_DIRECTORY) return std::make_error_code(std::errc::not_a_directory);
    if (code == ERROR_ACCESS_DENIED) return std::make_error_code(std::errc::permission_denied);
    // Other codes keep their Windows number, with the system category to give the message.
    return {static_cast<int>(code), std::system_category()};
}

}  // namespace

std::vector<FolderEntry> folder_entries(const fs::path& folder, std::error_code& error) {
    std::vector<FolderEntry> entries;
    error.clear();
    const std::wstring pattern = search_pattern(folder, error);
    if (error) return entries;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        error = error_of(GetLastError());
        return entries;
    }
    do {
        const std::wstring name = found.cFileName;
        // In a do-while loop, continue jumps to the condition, so FindNextFileW still advances the
        // search.
        if (name == L"." || name == L"..") continue;
        FolderEntry entry{folder / name};
        const DWORD attributes = found.dwFileAttributes;
        // dwReserved0 holds a reparse tag only when the attribute is set. Reparse points with
        // other tags are classed by their remaining attributes, as folder or file.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
             found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)) {
            entry.kind = FolderEntry::Kind::link;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            entry.kind = FolderEntry::Kind::folder;
        } else if ((attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
            entry.kind = FolderEntry::Kind::file;
        }
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    // Read before FindClose, which may overwrite the thread's last error. ERROR_NO_MORE_FILES is
    // the normal end of the walk.
    const DWORD last = GetLastError();
    FindClose(search);
    if (last != ERROR_NO_MORE_FILES) error = error_of(last);
    return entries;
}

}  // namespace kestrova::platform

#endif
