// compress, and watch: the commands that run on a folder for a long while.
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "command_support.h"
#include "commands.h"
#include "compress/folder_compress.h"
#include "exit_status.h"
#include "interrupts.h"
#include "json_report.h"
#include "settings/config.h"
#include "text/utf8_path.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/folder_watch.h"
#include "uploader/transfer/network_hold.h"

namespace kestrova::cli {

namespace fs = std::filesystem;

namespace {

// A watch is started before the venue's network is up as often as it loses the network later:
// it waits for the service the way its hold does, in the hold's words, until the service
// answers or Ctrl-C (nothing then). Anything else that stops the validation ends the command.
std::optional<uploader::Assignment> validated_when_reachable(const AssignmentOptions& assignment,
                                                             const fs::path& folder,
                                                             std::string& event_code,
                                                             std::string& email) {
    std::optional<FailureKind> told;
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        try {
            return validated_assignment(assignment, event_code, email);
        } catch (const CommandError& error) {
            const bool network =
                error.kind == FailureKind::no_network || error.kind == FailureKind::login_page;
            if (!network || config::settings().offline_wait_minutes <= 0) throw;
            if (told != error.kind) {
                told = error.kind;
                const auto photos =
                    static_cast<long long>(uploader::plan_folder(folder).photos.size());
                std::fprintf(stderr, "%s\n", uploader::hold_message(error.kind, photos).c_str());
            }
        }
        const double held =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        for (double left = uploader::hold_probe_pause(held); left > 0; left -= 0.1) {
            if (cancel_requested()) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

}  // namespace

// Runs the compress and watch commands from argument checks to exit status. Both check their input
// before creating the progress output, hand the engine a sink for progress and a check for
// cancellation, and print one report once the progress has ended. Compress works out for itself
// whether it was cut short, while watch leaves report and status to finish_run.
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
    // Ctrl-C with 60 processed and 2 errors out of 100 leaves 38 files untouched and gives 130. If
    // it comes once all 100 are accounted for, the run counts as complete and only errors decide.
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
    const auto validated = validated_when_reachable(assignment, folder, event_code, email);
    if (!validated || cancel_requested()) return EXIT_CANCELLED;
    const auto lock = take_delivery_lock(event_code, email, "watch");
    uploader::TransferMeter meter;
    ProgressOutput output(stderr, stderr_is_live_terminal());
    output.set_meter(&meter);
    uploader::Delivery delivery = uploader::make_delivery(event_code, email, *validated);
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
