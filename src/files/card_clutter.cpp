/*
 * Decides whether a file is clutter, first from the folders on its path and then from its first
 * bytes. file_clutter works out the relative path and reads the disk only when no folder has
 * settled the matter, while card_clutter takes a head the caller already has. Both end in the same
 * two tests, so a change to the folder table or the magic numbers reaches both.
 */
#include "files/card_clutter.h"

#include <array>
#include <string>

#include "files/file_io.h"
#include "text/ascii_text.h"
#include "text/utf8_path.h"

namespace kestrova {
namespace {

struct ClutterFolder {
    std::string_view name;  // lower case
    ClutterKind kind;
};

// Folders that systems and tools make on a card or disk, by the name they always have.
constexpr std::array<ClutterFolder, 10> CLUTTER_FOLDERS = {{
    {".trashes", ClutterKind::system_trash},
    {".trash", ClutterKind::system_trash},
    {"$recycle.bin", ClutterKind::system_trash},
    {"recycler", ClutterKind::system_trash},
    {".spotlight-v100", ClutterKind::macos_metadata},
    {".fseventsd", ClutterKind::macos_metadata},
    {".thumbs", ClutterKind::thumbnail_cache},
    {".thumbnails", ClutterKind::thumbnail_cache},
    {"@eadir", ClutterKind::thumbnail_cache},
    {"system volume information", ClutterKind::system_files},
}};

// The length is given because the first byte is zero: built from the bare literal, the view would
// be empty, and every file would start with it.
constexpr std::string_view APPLE_DOUBLE_MAGIC{"\x00\x05\x16\x07", 4};
constexpr std::string_view APPLE_SINGLE_MAGIC{"\x00\x05\x16\x00", 4};

// Expects a name already in lower case and compares it whole; only the numbered trash folders go
// by prefix.
std::optional<ClutterKind> folder_kind(const std::string& lower_name) {
    for (const auto& folder : CLUTTER_FOLDERS) {
        if (lower_name == folder.name) return folder.kind;
    }
    // Desktop Linux names its trash on removable disks after the user: .Trash-1000.
    if (lower_name.starts_with(".trash-")) return ClutterKind::system_trash;
    return std::nullopt;
}

// A head shorter than four bytes, or an empty one, matches neither magic number.
std::optional<ClutterKind> content_clutter(std::string_view head) {
    if (head.starts_with(APPLE_DOUBLE_MAGIC) || head.starts_with(APPLE_SINGLE_MAGIC))
        return ClutterKind::macos_metadata;
    return std::nullopt;
}

}  // namespace

// parent_path() leaves the file's own name out of the test. For DCIM/.Trashes/IMG_1.jpg the parts
// are DCIM, which matches nothing, and .trashes, which gives system_trash.
std::optional<ClutterKind> folder_clutter(const std::filesystem::path& relative) {
    for (const auto& part : relative.parent_path()) {
        if (auto kind = folder_kind(ascii_lower(utf8_of(part)))) return kind;
    }
    return std::nullopt;
}

std::optional<ClutterKind> card_clutter(const std::filesystem::path& relative,
                                        std::string_view head) {
    if (auto kind = folder_clutter(relative)) return kind;
    return content_clutter(head);
}

std::optional<ClutterKind> file_clutter(const std::filesystem::path& folder,
                                        const std::filesystem::path& file) {
    // The result is empty when the two paths cannot be related, such as one absolute and one
    // relative; the bare name then leaves only the content to judge by.
    std::filesystem::path relative = file.lexically_relative(folder);
    if (relative.empty()) relative = file.filename();
    // The folders decide without reading, so a trash full of photos costs no reads.
    if (auto kind = folder_clutter(relative)) return kind;
    std::string head;
    try {
        head = read_file_head(file, CLUTTER_HEAD_BYTES);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return content_clutter(head);
}

const char* clutter_reason(ClutterKind kind) {
    switch (kind) {
        case ClutterKind::macos_metadata:
            return "not a photo (macOS metadata)";
        case ClutterKind::system_trash:
            return "in the system's trash";
        case ClutterKind::thumbnail_cache:
            return "a thumbnail cache";
        case ClutterKind::system_files:
            break;
    }
    // Stands after the switch so that every path returns; a kind added without a case would get
    // these words too.
    return "not a photo (Windows system files)";
}

// Only the last part of the path counts, so a dot folder above the file does not matter.
bool is_writer_temporary(const std::filesystem::path& file_name) {
    return utf8_of(file_name.filename()).starts_with('.');
}

}  // namespace kestrova
