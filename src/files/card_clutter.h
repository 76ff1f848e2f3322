#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova {

// What a memory card or a disk holds besides the photographer's photos, though its names end
// like photos: the system's own files and folders and caches. None of it is sent. Content is
// judged only where it is recognisably something else (macOS metadata): a file that merely does
// not read as an image may be a damaged photo, which the run must fail, not pass over.
enum class ClutterKind {
    macos_metadata,   // AppleDouble "._" files, Spotlight's and fseventsd's folders
    system_trash,     // photos deleted on the card: .Trashes, .Trash-1000, $RECYCLE.BIN
    thumbnail_cache,  // .thumbs, .thumbnails, a NAS's @eaDir
    system_files,     // Windows' System Volume Information
};

// How many first bytes of a file card_clutter looks at.
constexpr std::size_t CLUTTER_HEAD_BYTES = 16;

// Why a file at relative (its path under the folder chosen) is clutter, from the folders on its
// way and its first bytes; no value for a photo. Folder names compare without regard to case,
// as cards' file systems do.
std::optional<ClutterKind> card_clutter(const std::filesystem::path& relative,
                                        std::string_view head);

// The part of card_clutter that needs no reading: a system folder on the file's way.
std::optional<ClutterKind> folder_clutter(const std::filesystem::path& relative);

// card_clutter for a file under folder, its first bytes read from disk; a file that cannot be
// read is left for the run to fail on, as any other.
std::optional<ClutterKind> file_clutter(const std::filesystem::path& folder,
                                        const std::filesystem::path& file);

// The plan's words for a kind: "not a photo (macOS metadata)", "in the system's trash", …
const char* clutter_reason(ClutterKind kind);

// A file a writer (a tethering tool, a copy in progress) has not finished: its name starts with a
// dot, and it will be renamed to the photo's own name when done.
bool is_writer_temporary(const std::filesystem::path& file_name);

}  // namespace kestrova
