// validate, upload and drive-import: the assignment first, then one run of the engine.
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "exit_status.h"
#include "interrupts.h"
#include "json_report.h"
#include "service_call.h"
#include "text/utf8_path.h"
#include "uploader/plan/size_rule.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/prepare/photo_preparation.h"
#include "uploader/receipts/receipt.h"
#include "uploader/receipts/retry_failed.h"
#include "uploader/run/delivery.h"
#include "uploader/run/delivery_run.h"
#include "uploader/service/assignment_rules.h"
#include "uploader/service/event_service.h"

namespace kestrova::cli {

namespace fs = std::filesystem;

using nlohmann::ordered_json;

namespace {

// A quality without an entry in QUALITY_LIMIT_BYTES is no error here: it is reported as one whose
// originals go out unchanged.
std::string quality_rule_text(const std::string& photo_quality) {
    const auto cap = uploader::QUALITY_LIMIT_BYTES.find(photo_quality);
    if (cap == uploader::QUALITY_LIMIT_BYTES.end()) {
        return "Photo quality: " + photo_quality + " (originals are sent as they are)";
    }
    // 1048576 is the number of bytes in one MiB, so a limit of 3145728 comes out as 3.
    return "Photo quality: " + photo_quality + " (each photo is fitted under " +
           std::to_string(cap->second / 1048576) + " MiB)";
}

// A photo's line in a dry run: its name, and the name it goes under when the rule changes it.
std::string shown_with_sent_name(const uploader::PlannedPhoto& photo) {
    const std::string own = utf8_of(photo.path.filename());
    // The arrow is left out when no send name is set, when the photo goes under the file's own
    // name on disk, and when it goes under the listed name. A photo listed as day1/a.jpg whose
    // path ends in a.jpg and which is sent as a.jpg passes the second test, so it is shown as
    // day1/a.jpg alone.
    if (photo.file_name.empty() || photo.file_name == own || photo.file_name == photo.name)
        return photo.name;
    return photo.name + " \u2192 " + photo.file_name;
}

// A dry run shows the run's own plan, marked with the names the service has: what the run would
// send (under which names), skip and refuse (with the failure that says why), what it leaves out,
// and the event's size rule when it has one.
int print_dry_run(const uploader::UploadPlan& plan, const std::string& photo_quality, bool json) {
    using uploader::PlanDecision;
    // The pointers refer to elements of plan.photos, so they hold as long as that vector is
    // neither changed nor destroyed; the const reference keeps this function from changing it.
    std::vector<const uploader::PlannedPhoto*> would_send;
    std::vector<std::string> already_uploaded;
    std::vector<const uploader::PlannedPhoto*> refused;
    for (const uploader::PlannedPhoto& photo : plan.photos) {
        if (photo.decision == PlanDecision::send) {
            would_send.push_back(&photo);
        } else if (photo.decision == PlanDecision::already_uploaded) {
            already_uploaded.push_back(photo.name);
        } else {
            // This branch takes every decision other than send and already_uploaded, so a value
            // added to PlanDecision would be listed as refused, with whatever its reason field
            // holds.
            refused.push_back(&photo);
        }
    }
    if (json) {
        // The two lists run in parallel: entry i of both belongs to the same photo, so they must
        // be filled together. An empty file_name is passed on as it is, without the fallback to
        // the listed name that the text form has.
        std::vector<std::string> names, sent_names;
        for (const uploader::PlannedPhoto* photo : would_send) {
            names.push_back(photo->name);
            sent_names.push_back(photo->file_name);
        }
        ordered_json refused_json = ordered_json::array();
        for (const uploader::PlannedPhoto* photo : refused) {
            refused_json.push_back({{"filename", photo->name}, {"error", photo->reason}});
        }
        ordered_json left_out_json = ordered_json::array();
        for (const uploader::PlannedPhoto& photo : plan.left_out) {
            left_out_json.push_back({{"filename", photo.name}, {"reason", photo.reason}});
        }
        // The JSON form carries neither the size rule nor the picks filter, which are printed in
        // the text form below.
        print_report(json_line(ordered_json{{"dry_run", true},
                                            {"source", plan.source},
                                            {"would_send", names},
                                            {"sent_names", sent_names},
                                            {"already_uploaded", already_uploaded},
                                            {"refused", refused_json},
                                            {"left_out", left_out_json}}));
        // The status tells how the dry run itself went, so it is the same when nothing would be
        // sent or photos would be refused.
        return EXIT_DELIVERED;
    }
    std::string text = "Dry run for " + plan.source + " — nothing was sent.";
    if (const std::string rule = uploader::size_rule_confirmation(photo_quality); !rule.empty()) {
        text += "\n" + rule;
    }
    if (plan.options.picks.active())
        text += "\nSending " + describe_filter(plan.options.picks) + ".";
    // This section and the one for uploaded photos are printed even with a count of 0, while
    // refused and left-out photos get a section only when there are some.
    text += "\nWould send " + std::to_string(would_send.size()) + " photo(s):";
    for (const uploader::PlannedPhoto* photo : would_send)
        text += "\n  " + shown_with_sent_name(*photo);
    text +=
        "\nAlready uploaded, would skip " + std::to_string(already_uploaded.size()) + " photo(s):";
    for (const auto& name : already_uploaded) text += "\n  " + name;
    if (!refused.empty()) {
        text += "\nWould not send " + std::to_string(refused.size()) + " photo(s):";
        for (const uploader::PlannedPhoto* photo : refused) {
            text += "\n  " + photo->name + ": " + photo->reason;
        }
    }
    if (const std::string left_out = uploader::left_out_text(plan); !left_out.empty())
        text += "\nLeft out: " + left_out + ".";
    print_report(text);
    return EXIT_DELIVERED;
}

// Gathers what both kinds of upload and the retry share. The meter and the memory are stored by
// address, so they must outlive the returned delivery; the callers keep them as locals until
// upload_plan_with_receipt has returned.
uploader::Delivery delivery_for(const std::string& event_code, const std::string& email,
                                const uploader::Assignment& record, ProgressOutput& output,
                                uploader::TransferMeter& meter, uploader::DeliveryMemory& memory) {
    uploader::Delivery delivery = uploader::make_delivery(event_code, email, record);
    delivery.on_event = output.sink();
    delivery.cancel_check = cancel_check();
    delivery.meter = &meter;
    delivery.memory = &memory;
    return delivery;
}

// The plan marked as a run would mark it: the service's names, and this computer's memory.
void mark_for_dry_run(uploader::UploadPlan& plan, const std::string& event_code,
                      const std::string& email, const uploader::Assignment& record) {
    // Built from the same file name as a real run's memory, so the dry run consults the same
    // record. It is const and local: the marking gets its address for the length of the call.
    const uploader::DeliveryMemory memory(delivery_memory_file(event_code, email));
    uploader::mark_already_uploaded(
        plan, uploader::names_already_uploaded(uploader::service_now(event_code, email), record),
        &memory);
}

}  // namespace

int run_validate(const AssignmentOptions& assignment, bool json) {
    // Both stay empty until validated_assignment fills them from the options, so nothing may use
    // them before that call.
    std::string event_code, email;
    const uploader::Assignment record = validated_assignment(assignment, event_code, email);
    const std::string photo_quality = record.photo_quality;
    if (json) {
        // A missing event or photographer name becomes an empty string, so the report has the same
        // five keys whatever the record lacks.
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

// Works from the cheapest check to the lasting effects: folder and choices, then the assignment,
// then the plan, and only for a real run the lock, the progress output and the receipt.
int run_upload(const AssignmentOptions& assignment, const fs::path& folder,
               const PhotoChoices& choices, bool dry_run, bool json) {
    require_folder(folder);
    const uploader::PlanOptions options = plan_options(choices);
    std::string event_code, email;
    const uploader::Assignment record = validated_assignment(assignment, event_code, email);
    // A stop asked for during validation ends the command here, before the folder is read.
    if (cancel_requested()) return EXIT_CANCELLED;
    uploader::UploadPlan plan = uploader::plan_folder(folder, options);
    if (dry_run) {
        // A dry run returns from this block, so it takes no delivery lock and writes no receipt.
        mark_for_dry_run(plan, event_code, email, record);
        return print_dry_run(plan, record.photo_quality, json);
    }
    // The lock is held by a local object until the function returns. As it is declared before the
    // meter, output and memory, it is destroyed after them, once the run has been reported.
    const auto lock = take_delivery_lock(event_code, email, "upload");
    // Declared before the output, which is given its address: locals are destroyed in reverse
    // order, so the meter is still there when the output goes.
    uploader::TransferMeter meter;
    ProgressOutput output(stderr, stderr_is_live_terminal());
    output.set_meter(&meter);
    // The total counts every photo in the plan, whatever its decision, and not just those marked
    // to be sent.
    output.expect_total(static_cast<long long>(plan.photos.size()));
    uploader::DeliveryMemory memory(delivery_memory_file(event_code, email));
    const auto summary = uploader::upload_plan_with_receipt(
        plan, delivery_for(event_code, email, record, output, meter, memory), receipts_folder());
    return finish_run(output, summary, json);
}

// Finds the last receipt of the event, makes a plan from the photos it shows as failed or unsent,
// and delivers that plan as run_upload does. The folder is optional and is handed to the receipt
// search as given.
int run_retry_failed(const AssignmentOptions& assignment, const std::optional<fs::path>& folder,
                     const PhotoChoices& choices, bool json) {
    const uploader::PlanOptions options = plan_options(choices);
    std::string event_code, email;
    const uploader::Assignment record = validated_assignment(assignment, event_code, email);
    if (cancel_requested()) return EXIT_CANCELLED;
    // Taken first: while another run of the event goes on, its receipt only looks unfinished.
    const auto lock = take_delivery_lock(event_code, email, "upload");
    // The old receipt is looked for in the same folder that later takes this run's receipt, so a
    // further retry can start from the new one.
    const fs::path dir = receipts_folder();
    const auto file = uploader::last_receipt(dir, event_code, folder);
    // Having no receipt is a usage error, whereas a receipt without failed photos, further down,
    // ends with the status of a delivered run.
    if (!file) {
        throw CommandError(EXIT_USAGE, "No receipt of a run to event " + event_code +
                                           (folder ? " from " + utf8_of(*folder) : "") +
                                           " yet: there is nothing to send again.");
    }
    const uploader::Receipt receipt = uploader::read_receipt(*file);
    const std::size_t failed = uploader::failed_in(receipt);
    if (failed == 0) {
        const std::string said =
            "Nothing to send again: no photo failed or went unsent in the "
            "last run to event " +
            event_code + ".";
        print_report(
            json ? json_line(ordered_json{
                       {"retry_failed", true}, {"from_receipt", utf8_of(*file)}, {"to_send", 0}})
                 : said + "\nReceipt: " + utf8_of(*file));
        return EXIT_DELIVERED;
    }
    // The photos come from the receipt and not from a fresh look through a folder; the choices of
    // this command are applied through the options.
    const uploader::UploadPlan plan = uploader::plan_failed_again(receipt, options);
    uploader::TransferMeter meter;
    ProgressOutput output(stderr, stderr_is_live_terminal());
    output.set_meter(&meter);
    output.expect_total(static_cast<long long>(plan.photos.size()));
    // Since the lock is held, a receipt without the finished mark belongs to a run that stopped
    // early. Its count is therefore worded as photos not sent before the stop, and the message
    // also names the folder.
    if (receipt.head.finished) {
        output.message("Sending again " + std::to_string(failed) +
                       " photo(s) that failed or were not sent, from " + utf8_of(*file));
    } else {
        output.message(uploader::not_sent_before_stop(failed) +
                       "; sending what the service "
                       "lacks from " +
                       utf8_of(receipt.head.folder) + " (receipt " + utf8_of(*file) + ")");
    }
    uploader::DeliveryMemory memory(delivery_memory_file(event_code, email));
    const auto summary = uploader::upload_plan_with_receipt(
        plan, delivery_for(event_code, email, record, output, meter, memory), dir);
    return finish_run(output, summary, json);
}

// Differs from run_upload in that the photo list comes from the service's scan. The progress
// output is therefore created before the plan exists, so that the scan can be announced.
int run_drive_import(const AssignmentOptions& assignment, const std::string& folder_url,
                     const PhotoChoices& choices, bool dry_run, bool json) {
    const uploader::PlanOptions options = plan_options(choices);
    std::string event_code, email;
    const uploader::Assignment record = validated_assignment(assignment, event_code, email);
    uploader::TransferMeter meter;
    ProgressOutput output(stderr, stderr_is_live_terminal());
    output.set_meter(&meter);
    output.message("Scanning Google Drive folder…");
    // The request and the reading of its answer are both inside ask_service, so a scan that cannot
    // be read ends the command through start_failure just as a failed request does.
    const uploader::DriveScan scan = ask_service([&] {
        return uploader::read_drive_scan(
            uploader::scan_drive_folder(event_code, email, folder_url));
    });
    // These three are references into scan, not copies, so scan has to stay alive and unchanged
    // while they are used.
    const std::vector<uploader::DriveEntry>& images = scan.images;
    const std::string& folder_name = scan.folder_name;
    const std::string& account = scan.service_account_email;
    output.message("Google Drive folder \"" + folder_name + "\": " + std::to_string(images.size()) +
                   " image(s) including subfolders." +
                   (account.empty() ? "" : " Service account: " + account + "."));
    // A stop asked for while the scan was running takes effect here, before anything is planned.
    if (cancel_requested()) return EXIT_CANCELLED;
    uploader::UploadPlan plan = uploader::plan_drive(images, folder_name, options);
    if (dry_run) {
        // The progress output is closed before the report is printed, so a live status line does
        // not run into it. The dry run of run_upload needs no such step, as it has no output yet.
        output.finish();
        mark_for_dry_run(plan, event_code, email, record);
        return print_dry_run(plan, record.photo_quality, json);
    }
    const auto lock = take_delivery_lock(event_code, email, "drive-import");
    uploader::DeliveryMemory memory(delivery_memory_file(event_code, email));
    const auto summary = uploader::upload_plan_with_receipt(
        plan, delivery_for(event_code, email, record, output, meter, memory), receipts_folder());
    return finish_run(output, summary, json);
}

}  // namespace kestrova::cli
