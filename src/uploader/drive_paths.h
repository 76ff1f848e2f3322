#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the Drive import saves each entry, decided before anything is downloaded. Two entries that
// would land on one file (on a disk that ignores letter case or normalises names) would both be
// reported as downloaded while one photo is lost; a name Windows refuses would fail obscurely
// there, or with ":" write an alternate stream and drop the photo. Both are checked on every
// platform, so a run reports the same everywhere.
namespace kestrova::uploader {

// Why Windows refuses a component of the "/"-separated relative name, as a failure message, or
// nothing when every component is allowed.
std::optional<std::string> windows_name_problem(std::string_view relative_name);

// The key under which a case-insensitive, normalising disk holds one file: the relative name in
// NFC with letter case folded.
std::string local_path_key(std::string_view relative_name);

// The failure of an entry that would be saved as the same file as `first` (as the progress lines
// name it).
std::string same_local_file_error(std::string_view first);

}  // namespace kestrova::uploader
