#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/progress.h"
#include "uploader/name_clashes.h"
#include "uploader/service_records.h"
#include "uploader/summary.h"
#include "uploader/transfer_meter.h"
#include "uploader/transfer_policy.h"

namespace kestrova::uploader {

// Downloads one Drive image entry through the event service into dest_root; returns the local
// path or throws with the last error text.
std::filesystem::path _download_one_drive_file(
    const DriveEntry& entry, const std::filesystem::path& dest_root, const std::string& event_code,
    const std::string& email, const Sleeper& sleeper = sleep_seconds,
    const CancelCheck& cancel_check = {}, TransferMeter* meter = nullptr);

// The key under which the service would keep two entries as one photo: their file names'.
std::string _local_name_key(const std::string& relative_name);

// Entries of a photo type that are not downloaded because an earlier entry has the same local
// name; indexes into images.
std::vector<NameClash> _same_name_entries(const std::vector<DriveEntry>& images);

// Why an entry would never be delivered, so that a confirmation can count each kind: a type the
// folder upload does not take, a name Windows refuses, a file name an earlier entry has, a
// relative path that an earlier entry's would be on a disk that ignores letter case or normalises
// names.
struct Refusal {
    enum class Kind { not_photo_type, windows_name, same_name, same_local_file };
    Kind kind;
    std::string message;  // the failure the run reports for the entry
};

// Each entry's refusal, or nothing for the entries that go on.
std::vector<std::optional<Refusal>> _entry_refusals(const std::vector<DriveEntry>& images);

// The same as failure messages alone.
std::vector<std::optional<std::string>> _refused_entries(const std::vector<DriveEntry>& images);

// The skip rule of the import: the entry's relative_path, or its last component, is among the
// names already uploaded. An entry without relative_path is never skipped here.
bool _entry_already_uploaded(const DriveEntry& entry, const std::set<std::string>& already_uploaded,
                             Platform platform = current_platform());

// Downloads the scan's entries that the event service does not have yet into a temporary folder,
// uploads that folder, and merges both stages into one summary. A meter, when given, follows the
// bytes of both stages.
UploadSummary upload_drive_images(const std::vector<DriveEntry>& images,
                                  const std::string& event_code, const std::string& email,
                                  const Assignment& assignment, const std::string& folder_name,
                                  const ProgressCallback& on_progress,
                                  const CancelCheck& cancel_check,
                                  const Sleeper& sleeper = sleep_seconds,
                                  TransferMeter* meter = nullptr);

}  // namespace kestrova::uploader
