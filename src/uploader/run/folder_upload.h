#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/image_files.h"
#include "platform/platform.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery.h"
#include "uploader/run/delivery_run.h"
#include "uploader/run/photo_pipeline.h"
#include "uploader/run/summary.h"
#include "uploader/transfer/transfer_count.h"
#include "uploader/transfer/transfer_meter.h"

namespace kestrova::uploader {

using kestrova::collect_image_files;
using kestrova::IMAGE_EXTENSIONS;

// Parallel uploads for these files: max(1, upload_workers), lowered to 3 from a 6 MiB average of
// the first 40 files and to 2 from 12 MiB.
int _choose_workers(const std::vector<std::filesystem::path>& files, long long upload_workers);

// The same rule for files of this average size; with 0, the configured number alone.
int workers_for_average_size(double average_bytes, long long upload_workers);

// How far a run's transfers may grow from the size rule's workers: up to upload_workers_max
// (and as many photos of this average size as fit in 256 MiB, and 16) while upload_workers is at
// its default; not at all when upload_workers is set, or upload_workers_max is 0 or the same.
TransferRange transfer_range(int workers, double average_bytes, const config::Settings& settings);

// Prepares and sends one file under the retry loop (a retry sends the same prepared bytes unless
// the file changed in between), with the delivery's assignment, settings,
// pauses, cancellation and meter, under file_name (a downloaded Drive photo goes by its Drive base
// name, not its local one); throws with the last error text. Its steps (preparing, sending, each
// retry) are told to the delivery under shown_name (file_name when empty). Returns the bytes the
// service received: the prepared photo, which a size cap may have made smaller than the file.
// note, when given, gets what preparation did to the photo sent (preparation_note).
long long _upload_one_file(const std::filesystem::path& path, const std::string& file_name,
                           const Delivery& delivery, const std::string& shown_name = {},
                           std::string* note = nullptr);
// One attempt at a photo that needs no preparation: sent from the file as it is read, once the
// file is known to be whole, so that a large original never sits whole in memory while it goes.
// Nothing when the file now needs preparation or cannot be examined: the caller reads it.
std::optional<long long> stream_original(const std::filesystem::path& path,
                                         const std::string& file_name, const Delivery& delivery,
                                         const std::string& shown, const std::string& content_type,
                                         TransferShare& share);
// The same under the file's own name, in NFC.
long long _upload_one_file(const std::filesystem::path& path, const Delivery& delivery);

// The folder stage of a run: the skip rule and the refusals of a plan that the already-uploaded
// names have marked, then its photos still to send, prepared ahead and sent in a pool. Its lines
// count against the plan's photos; each photo's outcome goes to the run.
void send_marked_folder(const UploadPlan& marked, DeliveryRun& run);

// What a folder run and the window's Start say of a folder without image files.
inline constexpr char NO_IMAGE_FILES_IN_FOLDER[] = "No image files found in the selected folder.";

// upload_plan for a folder plan.
UploadSummary upload_folder_plan(const UploadPlan& plan, const Delivery& delivery);

// Uploads every image file under folder that the event service does not have yet: plan_folder,
// then upload_plan.
UploadSummary upload_folder(const std::filesystem::path& folder, const Delivery& delivery);

}  // namespace kestrova::uploader
