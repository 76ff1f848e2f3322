#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "uploader/service/service_records.h"

// Which Drive entries can be fetched at all, and the name each download waits under on this
// computer. A download is saved under a name of the run's own, never under its Drive path: folder
// and file names that Windows or macOS refuse ("Day 1: Ceremony", "Q&A?", a trailing dot or
// space, "CON.jpg") and names that differ only in letter case would otherwise fail there or land
// on one file, though the service only ever sees the base name, which is sent unchanged.
namespace kestrova::uploader {

// Why the entry itself cannot be fetched, as a failure message: the scan gave no usable entry
// (not an object, a size that is not one), it has no file_id, or its relative name leads outside
// the download folder (absolute, a drive, a ".." component). Nothing when it can be fetched.
std::optional<std::string> drive_entry_problem(const DriveEntry& entry,
                                               Platform platform = current_platform());

// The file name the download of the run's index-th entry is saved under: the index and the
// extension of the entry's name in lower case when it is a photo type ("7.jpg"), so the file
// keeps its type and the name is one every system accepts.
std::string download_file_name(std::size_t index, std::string_view relative_name);

}  // namespace kestrova::uploader
