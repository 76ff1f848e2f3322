// compress, and watch: the commands that run on a folder for a long while.
#include "command_support.h"
#include "commands.h"
#include "compress/folder_compress.h"
#include "exit_status.h"
#include "interrupts.h"
#include "json_report.h"
#include "text/utf8_path.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/folder_watch.h"

namespace kestrova::cli {

namespace fs = std::filesystem;

int run_compress(const fs::path& source, const fs::path& target, const std::string& quality_key,
                 bool json) {
    require_folder(source);
    if (!folder_compress::QUALITY_LIMIT_BYTES.contains(quality_key)) {
        throw CommandError(EXIT_USAGE, "Unknown size cap \"" + quality_key +
                                           "\": choose one of 1mb, 2mb, 3mb, 4mb, 5mb.");
    }
    ProgressOutput output(stderr, stderr_is_live_terminal());
    const auto summary = folder_compress::compress_folder(source, target, quality_key,
                                                          output.sink(), cancel_check());
    output.finish();
    // The run has no cancelled flag of its own: files left alone tell it.
    const bool cancelled =
        cancel_requested() && summary.processed + summary.errors < summary.total_files;
    print_report(
        json ? json_line(compress_summary_json(summary, quality_key, utf8_of(target), cancelled))
             : folder_compress::format_compress_summary(summary, quality_key, utf8_of(target)));
    if (cancelled) return EXIT_CANCELLED;
    return summary.errors > 0 ? EXIT_SOME_FAILED : EXIT_DELIVERED;
}

int run_watch(const AssignmentOptions& assignment, const fs::path& folder,
              const PhotoChoices& choices, double settle_seconds, bool json) {
    require_folder(folder);
    const uploader::PlanOptions plan = plan_options(choices);
    if (!(settle_seconds >= 0))
        throw CommandError(EXIT_USAGE, "--settle must be 0 or more seconds.");
    std::string event_code, email;
    const auto validated = validated_assignment(assignment, event_code, email);
    if (cancel_requested()) return EXIT_CANCELLED;
    const auto lock = take_delivery_lock(event_code, email, "watch");
    uploader::TransferMeter meter;
    ProgressOutput output(stderr, stderr_is_live_terminal());
    output.set_meter(&meter);
    uploader::Delivery delivery = uploader::make_delivery(event_code, email, validated);
    delivery.on_event = output.sink();
    delivery.cancel_check = cancel_check();
    delivery.meter = &meter;
    uploader::DeliveryMemory memory(delivery_memory_file(event_code, email));
    delivery.memory = &memory;
    uploader::WatchOptions options;
    options.settle_seconds = settle_seconds;
    options.plan = plan;
    output.message("Press Ctrl-C to stop watching; a summary follows.");
    const auto summary = uploader::run_with_receipt(
        receipts_folder(), uploader::receipt_head(delivery, utf8_of(folder), folder), delivery,
        [&](const uploader::Delivery& run) {
            return uploader::watch_folder(folder, run, options);
        });
    // Ctrl-C is how a watch ends: it counts as cancelled only when photos were cut off.
    return finish_run(output, summary, json);
}

}  // namespace kestrova::cli
