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

// How the photographer chose to name and pick photos: --names, --min-rating and --label.
struct PhotoChoices {
    std::optional<std::string> names;  // as-is, folder or camera; the name_rule setting when none
    std::optional<int> min_rating;     // 1 to 5
    std::optional<std::string> label;
};

// Each command returns the process's exit status (exit_status.h) or throws CommandError.
int run_validate(const AssignmentOptions& assignment, bool json);
int run_upload(const AssignmentOptions& assignment, const std::filesystem::path& folder,
               const PhotoChoices& choices, bool dry_run, bool json);
// Sends again the photos that failed or were not sent in the event's last receipt (of a run from
// folder, when given), named as choices say.
int run_retry_failed(const AssignmentOptions& assignment,
                     const std::optional<std::filesystem::path>& folder,
                     const PhotoChoices& choices, bool json);
int run_drive_import(const AssignmentOptions& assignment, const std::string& folder_url,
                     const PhotoChoices& choices, bool dry_run, bool json);
int run_compress(const std::filesystem::path& source, const std::filesystem::path& target,
                 const std::string& quality_key, bool json);
int run_watch(const AssignmentOptions& assignment, const std::filesystem::path& folder,
              const PhotoChoices& choices, double settle_seconds, bool json);

}  // namespace kestrova::cli
