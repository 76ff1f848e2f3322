#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "platform/platform.h"
#include "run/progress.h"
#include "uploader/name_clashes.h"
#include "uploader/service_records.h"
#include "uploader/summary.h"
#include "uploader/transfer_meter.h"
#include "uploader/transfer_policy.h"

namespace kestrova::uploader {

using kestrova::collect_image_files;
using kestrova::IMAGE_EXTENSIONS;

// Parallel uploads for these files: max(1, upload_workers), lowered to 3 from a 6 MiB average of
// the first 40 files and to 2 from 12 MiB.
int _choose_workers(const std::vector<std::filesystem::path>& files);

// The same rule for files of this average size; with 0, the configured number alone.
int _workers_for_average_size(double average_bytes);

// Prepares and sends one file under the retry loop; throws with the last error text.
void _upload_one_file(const std::filesystem::path& path, const std::string& event_code,
                      const std::string& email, const std::string& photo_quality = "original",
                      const Sleeper& sleeper = sleep_seconds, const CancelCheck& cancel_check = {},
                      TransferMeter* meter = nullptr);

// The name a file goes by in progress lines and failures: its path relative to folder, written
// with the platform's separator.
std::string _relative_name(const std::filesystem::path& file, const std::filesystem::path& folder,
                           Platform platform = current_platform());

// The listed files that are not sent because an earlier file of the listing has their name.
std::vector<NameClash> _same_name_files(const std::vector<std::filesystem::path>& files);

// Uploads every image file under folder that the event service does not have yet. A meter, when
// given, follows the bytes of the photos it sends.
UploadSummary upload_folder(const std::filesystem::path& folder, const std::string& event_code,
                            const std::string& email, const Assignment& assignment,
                            const ProgressCallback& on_progress, const CancelCheck& cancel_check,
                            const Sleeper& sleeper = sleep_seconds, TransferMeter* meter = nullptr);

// upload_folder over files already listed with collect_image_files(folder), so that a caller
// uploads exactly the files it counted.
UploadSummary _upload_listed(const std::filesystem::path& folder,
                             const std::vector<std::filesystem::path>& files,
                             const std::string& event_code, const std::string& email,
                             const Assignment& assignment, const ProgressCallback& on_progress,
                             const CancelCheck& cancel_check,
                             const Sleeper& sleeper = sleep_seconds,
                             TransferMeter* meter = nullptr);

}  // namespace kestrova::uploader
