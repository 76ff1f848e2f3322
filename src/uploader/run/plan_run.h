#pragma once

#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery.h"
#include "uploader/run/summary.h"

namespace kestrova::uploader {

// Runs exactly the photos of the plan: asks the service once for the names it has, marks the
// plan with them, and sends what is left (a Drive plan's photos downloaded first). Per-photo
// failures are in the summary; it throws only for failures outside the per-photo work.
UploadSummary upload_plan(const UploadPlan& plan, const Delivery& delivery);

}  // namespace kestrova::uploader
