/*
 * Judges Drive entries by their text alone, without touching the disk, and names their downloads.
 * drive_entry_problem returns the first reason that applies: the entry's own recorded problem,
 * then a missing file_id, then a path that leaves_folder rejects. download_file_name takes nothing
 * from the relative name except a listed extension.
 */
#include "uploader/plan/drive_paths.h"

#include <algorithm>

#include "files/image_files.h"
#include "text/ascii_text.h"

namespace kestrova::uploader {

namespace {

// Only a component that is exactly ".." counts: "a/../b.jpg" leaves, "a..b/c.jpg" does not. An
// empty name counts as leaving too.
bool leaves_folder(std::string_view relative_name, Platform platform) {
    if (relative_name.empty() || relative_name.front() == '/') return true;
    if (platform == Platform::windows && relative_name.size() >= 2 && relative_name[1] == ':') {
        return true;
    }
    std::size_t start = 0;
    while (start <= relative_name.size()) {
        // For the last component find gives npos, which min turns into the size, so start then
        // passes the size and the loop ends.
        const std::size_t end = std::min(relative_name.find('/', start), relative_name.size());
        if (relative_name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> drive_entry_problem(const DriveEntry& entry, Platform platform) {
    if (!entry.problem.empty()) return entry.problem;
    if (entry.file_id.is_null()) return "The Drive entry has no file_id";
    const std::string relative_name = entry.request_path();
    if (leaves_folder(relative_name, platform)) {
        return "Refusing to download \"" + relative_name +
               "\": its path leads outside the download folder";
    }
    return std::nullopt;
}

std::string download_file_name(std::size_t index, std::string_view relative_name) {
    const std::size_t slash = relative_name.find_last_of('/');
    const std::string_view base =
        slash == std::string_view::npos ? relative_name : relative_name.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    std::string extension;
    // A leading or trailing dot starts no extension, so ".jpg" and "photo." at index 7 both become
    // "7".
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < base.size()) {
        extension = ascii_lower(std::string(base.substr(dot)));
    }
    if (!IMAGE_EXTENSIONS.contains(extension)) extension.clear();
    return std::to_string(index) + extension;
}

}  // namespace kestrova::uploader
