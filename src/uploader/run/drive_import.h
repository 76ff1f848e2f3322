#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery.h"
#include "uploader/run/summary.h"
#include "uploader/service/service_records.h"

namespace kestrova::uploader {

// Downloads one Drive image entry through the event service into the file local_path, with the
// delivery's settings, pauses, cancellation and meter; throws with the last error text. An entry
// that cannot be fetched (drive_entry_problem) fails without a request.
void _download_one_drive_file(const DriveEntry& entry, const std::filesystem::path& local_path,
                              const Delivery& delivery);

// upload_plan for a Drive plan.
UploadSummary import_drive_plan(const UploadPlan& plan, const Delivery& delivery);

// Downloads the scan's entries that the event service does not have yet into a temporary folder
// and uploads that folder, both stages counted in one summary: plan_drive, then upload_plan. A
// meter, when given, follows the bytes of both stages.
UploadSummary upload_drive_images(const std::vector<DriveEntry>& images,
                                  const std::string& folder_name, const Delivery& delivery);

}  // namespace kestrova::uploader
