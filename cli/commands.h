#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::cli {

// Options every command that talks to the event service takes.
struct AssignmentOptions {
    std::optional<std::string> event_code;
    std::optional<std::string> email;
};

// Each command returns the process's exit status (exit_status.h) or throws CommandError.
int run_validate(const AssignmentOptions& assignment, bool json);
int run_upload(const AssignmentOptions& assignment, const std::filesystem::path& folder,
               bool dry_run, bool json);
// Sends again the photos that failed or were not sent in the event's last receipt (of a run from
// folder, when given).
int run_retry_failed(const AssignmentOptions& assignment,
                     const std::optional<std::filesystem::path>& folder, bool json);
int run_drive_import(const AssignmentOptions& assignment, const std::string& folder_url,
                     bool dry_run, bool json);
int run_compress(const std::filesystem::path& source, const std::filesystem::path& target,
                 const std::string& quality_key, bool json);
int run_watch(const AssignmentOptions& assignment, const std::filesystem::path& folder,
              double settle_seconds, bool json);

}  // namespace kestrova::cli
