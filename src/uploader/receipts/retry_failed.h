#pragma once

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/delivery.h"
#include "uploader/run/summary.h"

namespace kestrova::uploader {

// A plan of exactly the photos of a receipt whose last outcome is "failed" or "not sent": the
// receipt's folder is listed again and those photos taken from it, in listing order, each the
// file as it is now and decided as plan_folder decides (a photo that lost its name to another
// stays refused); the photos of a folder that could not be listed then are taken as it lists now.
// A photo no longer there is refused as gone, after the others. Throws std::runtime_error for a
// receipt of a Google Drive import, whose photos are not on this computer.
// A receipt whose run did not finish (killed, a second Ctrl-C, a power cut) has rows only for the
// photos it got to: the plan is then the whole folder again, whose photos the run's skip rule
// sends only where the service lacks them.
// The folder is planned with options (the naming rule the photographer chose; a pick filter is
// not applied, since the photos were chosen once already).
UploadPlan plan_failed_again(const Receipt& receipt, const PlanOptions& options = {},
                             Platform platform = current_platform());

// How many photos of a receipt failed or were not sent; of a run that did not finish, how many
// photos of its folder as it is now the receipt does not list as delivered or already there.
std::size_t failed_in(const Receipt& receipt, Platform platform = current_platform());

// "19 photos were not sent before the run stopped"
std::string not_sent_before_stop(std::size_t count);

}  // namespace kestrova::uploader
