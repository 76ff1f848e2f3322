#pragma once

#include <filesystem>
#include <string>

#include "commands.h"
#include "progress_output.h"
#include "uploader/plan/delivery_memory.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery_lock.h"
#include "uploader/run/summary.h"
#include "uploader/service/service_records.h"

namespace kestrova::cli {

// The report goes to stdout, whole, after the progress has been cleared away.
void print_report(const std::string& text);

// 130 when the run was cancelled, 1 when some files failed, else 0.
int exit_status_for(const uploader::UploadSummary& summary);

// The summary as the report text (with the receipt's path) or as one JSON object.
int finish_run(ProgressOutput& output, const uploader::UploadSummary& summary, bool json);

// The reports folder in the per-user data directory, after its receipts older than a year went.
std::filesystem::path receipts_folder();

// The assignment from flags, environment or the remembered pair, validated by the service.
uploader::Assignment validated_assignment(const AssignmentOptions& options, std::string& event_code,
                                          std::string& email);

// The event's one delivery on this computer for the command; a CommandError (exit 2) naming the
// holder while another delivery has it.
uploader::DeliveryLock take_delivery_lock(const std::string& event_code, const std::string& email,
                                          const std::string& command);

// The plan's options from the photographer's choices, the name_rule setting where --names is not
// given; a CommandError (exit 2) for a word that names no rule.
uploader::PlanOptions plan_options(const PhotoChoices& choices);

// The event's and photographer's delivery memory in the per-user data directory.
std::filesystem::path delivery_memory_file(const std::string& event_code, const std::string& email);

// A folder argument that must exist, made absolute while the working directory is the user's.
void require_folder(const std::filesystem::path& folder);

}  // namespace kestrova::cli
