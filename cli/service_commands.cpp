// validate, upload and drive-import: the assignment first, then one run of the engine.
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "uploader/assignment_rules.h"
#include "command_support.h"
#include "commands.h"
#include "exit_status.h"
#include "files/image_files.h"
#include "interrupts.h"
#include "json_report.h"
#include "service_call.h"
#include "uploader/drive_import.h"
#include "uploader/event_service.h"
#include "uploader/folder_upload.h"
#include "uploader/photo_preparation.h"
#include "uploader/pooled_run.h"
#include "text/utf8_path.h"

namespace kestrova::cli {

namespace fs = std::filesystem;

using nlohmann::ordered_json;

namespace {

std::string quality_rule_text(const std::string& photo_quality) {
    const auto cap = uploader::QUALITY_LIMIT_BYTES.find(photo_quality);
    if (cap == uploader::QUALITY_LIMIT_BYTES.end()) {
        return "Photo quality: " + photo_quality + " (originals are sent as they are)";
    }
    return "Photo quality: " + photo_quality + " (each photo is fitted under " +
           std::to_string(cap->second / 1048576) + " MiB)";
}

// What a dry run found: the names to send, those the service already has, and those that would
// not be sent because another photo of the run has their name (with the failure that says so).
struct DryRun {
    std::vector<std::string> would_send;
    std::vector<std::string> already_uploaded;
    std::vector<std::pair<std::string, std::string>> refused;
};

int print_dry_run(const DryRun& plan, const std::string& source, bool json) {
    if (json) {
        ordered_json refused = ordered_json::array();
        for (const auto& [name, error] : plan.refused) {
            refused.push_back({{"filename", name}, {"error", error}});
        }
        print_report(json_line(ordered_json{{"dry_run", true},
                                            {"source", source},
                                            {"would_send", plan.would_send},
                                            {"already_uploaded", plan.already_uploaded},
                                            {"refused", refused}}));
        return EXIT_DELIVERED;
    }
    std::string text = "Dry run for " + source + " — nothing was sent.\nWould send " +
                       std::to_string(plan.would_send.size()) + " photo(s):";
    for (const auto& name : plan.would_send) text += "\n  " + name;
    text += "\nAlready uploaded, would skip " + std::to_string(plan.already_uploaded.size()) +
            " photo(s):";
    for (const auto& name : plan.already_uploaded) text += "\n  " + name;
    if (!plan.refused.empty()) {
        text += "\nWould not send " + std::to_string(plan.refused.size()) + " photo(s):";
        for (const auto& [name, error] : plan.refused) text += "\n  " + name + ": " + error;
    }
    print_report(text);
    return EXIT_DELIVERED;
}

}  // namespace

int run_validate(const AssignmentOptions& assignment, bool json) {
    std::string event_code, email;
    const uploader::Assignment record = validated_assignment(assignment, event_code, email);
    const std::string photo_quality = record.photo_quality;
    if (json) {
        print_report(
            json_line(ordered_json{{"event_code", event_code},
                                   {"email", email},
                                   {"event_name", record.event_name.value_or("")},
                                   {"photographer_name", record.photographer_name.value_or("")},
                                   {"photo_quality", photo_quality}}));
    } else {
        print_report(assigned_to_message(record) + "\n" + quality_rule_text(photo_quality));
    }
    return EXIT_DELIVERED;
}

int run_upload(const AssignmentOptions& assignment, const fs::path& folder, bool dry_run,
               bool json) {
    require_folder(folder);
    std::string event_code, email;
    const uploader::Assignment record = validated_assignment(assignment, event_code, email);
    if (cancel_requested()) return EXIT_CANCELLED;
    if (dry_run) {
        const std::set<std::string> names =
            uploader::names_already_uploaded(event_code, email, record);
        const auto files = collect_image_files(folder);
        std::vector<std::optional<std::string>> refused(files.size());
        for (const auto& clash : uploader::_same_name_files(files)) {
            refused[clash.index] =
                uploader::same_name_error(uploader::_relative_name(files[clash.first], folder));
        }
        DryRun plan;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = uploader::_relative_name(files[i], folder);
            if (refused[i]) {
                plan.refused.emplace_back(name, *refused[i]);
            } else if (names.contains(uploader::photo_name_key(utf8_of(files[i].filename())))) {
                plan.already_uploaded.push_back(name);
            } else {
                plan.would_send.push_back(name);
            }
        }
        return print_dry_run(plan, utf8_of(folder), json);
    }
    uploader::TransferMeter meter;
    ProgressOutput output(stderr, stderr_is_live_terminal());
    output.set_meter(&meter);
    const auto summary =
        uploader::upload_folder(folder, event_code, email, record, output.callback(),
                                cancel_check(), uploader::sleep_seconds, &meter);
    return finish_run(output, summary, json);
}

int run_drive_import(const AssignmentOptions& assignment, const std::string& folder_url,
                     bool dry_run, bool json) {
    std::string event_code, email;
    const uploader::Assignment record = validated_assignment(assignment, event_code, email);
    uploader::TransferMeter meter;
    ProgressOutput output(stderr, stderr_is_live_terminal());
    output.set_meter(&meter);
    output.message("Scanning Google Drive folder…");
    const uploader::DriveScan scan = ask_service([&] {
        return uploader::read_drive_scan(
            uploader::scan_drive_folder(event_code, email, folder_url));
    });
    const std::vector<uploader::DriveEntry>& images = scan.images;
    const std::string& folder_name = scan.folder_name;
    const std::string& account = scan.service_account_email;
    output.message("Google Drive folder \"" + folder_name + "\": " + std::to_string(images.size()) +
                   " image(s) including subfolders." +
                   (account.empty() ? "" : " Service account: " + account + "."));
    if (cancel_requested()) return EXIT_CANCELLED;
    if (dry_run) {
        output.finish();
        const std::set<std::string> names =
            uploader::names_already_uploaded(event_code, email, record);
        const std::vector<std::optional<std::string>> refused = uploader::_refused_entries(images);
        DryRun plan;
        for (std::size_t i = 0; i < images.size(); ++i) {
            const std::string name = images[i].shown_name();
            if (refused[i]) {
                plan.refused.emplace_back(name, *refused[i]);
            } else if (uploader::_entry_already_uploaded(images[i], names)) {
                plan.already_uploaded.push_back(name);
            } else {
                plan.would_send.push_back(name);
            }
        }
        return print_dry_run(plan, "Google Drive \"" + folder_name + "\"", json);
    }
    const auto summary = uploader::upload_drive_images(
        images, event_code, email, record, folder_name, output.callback(), cancel_check(),
        uploader::sleep_seconds, &meter);
    return finish_run(output, summary, json);
}

}  // namespace kestrova::cli
