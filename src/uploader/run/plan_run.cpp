/*
 * Hands the plan to either the Drive import or the folder upload, both working with the Delivery
 * that RunNetwork provides.
 */
#include "uploader/run/plan_run.h"

#include "uploader/run/drive_import.h"
#include "uploader/run/folder_upload.h"

namespace kestrova::uploader {

UploadSummary upload_plan(const UploadPlan& plan, const Delivery& given) {
    const RunNetwork network(given);
    const Delivery& delivery = network.delivery();
    return plan.from_drive ? import_drive_plan(plan, delivery) : upload_folder_plan(plan, delivery);
}

}  // namespace kestrova::uploader
