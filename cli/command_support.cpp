/*
 * Steps around a command's run: beforehand they settle the assignment, the plan's options and the
 * delivery lock, and afterwards they turn the summary into a report and an exit status. An unknown
 * naming rule, a path that is no folder or a busy delivery becomes a CommandError with EXIT_USAGE.
 * The lock, the receipts and the delivery memory are all placed from the same data directory.
 */
#include "command_support.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "assignment_source.h"
#include "exit_status.h"
#include "json_report.h"
#include "settings/config.h"
#include "settings/paths.h"
#include "text/utf8_path.h"
#include "uploader/receipts/receipt.h"
#include "uploader/run/delivery_lock.h"

namespace kestrova::cli {

namespace fs = std::filesystem;

void print_report(const std::string& text) {
    std::fprintf(stdout, "%s\n", text.c_str());
    // Stdout is usually fully buffered when piped, so the flush hands the report over at once.
    std::fflush(stdout);
}

int exit_status_for(const uploader::UploadSummary& summary) {
    // Cancelling is tested first: a cancelled run with 3 failed files gives EXIT_CANCELLED, not
    // EXIT_SOME_FAILED.
    if (summary.cancelled) return EXIT_CANCELLED;
    return summary.failed > 0 ? EXIT_SOME_FAILED : EXIT_DELIVERED;
}

int finish_run(ProgressOutput& output, const uploader::UploadSummary& summary, bool json) {
    // The progress must be finished before the report is printed, or the two could mix on a
    // terminal.
    output.finish();
    std::string text = uploader::format_summary(summary);
    if (!summary.receipt.empty()) text += "\nReceipt: " + utf8_of(summary.receipt);
    print_report(json ? json_line(summary_json(summary)) : text);
    return exit_status_for(summary);
}

uploader::PlanOptions plan_options(const PhotoChoices& choices) {
    uploader::PlanOptions options;
    // The setting goes through the same parsing as the flag, so a bad word in either ends with the
    // same message.
    const std::string word = choices.names.value_or(config::settings().name_rule);
    const auto rule = uploader::parse_name_rule(word);
    if (!rule) {
        throw CommandError(EXIT_USAGE,
                           "Unknown naming rule \"" + word + "\": choose as-is, folder or camera.");
    }
    options.names = *rule;
    options.picks.min_rating = choices.min_rating;
    options.picks.label = choices.label;
    return options;
}

fs::path delivery_memory_file(const std::string& event_code, const std::string& email) {
    return uploader::DeliveryMemory::file_for(paths::get_data_dir(), event_code, email);
}

fs::path receipts_folder() {
    const fs::path dir = uploader::receipts_dir(paths::get_data_dir());
    // A year of receipts is kept; clearing older ones never stops a run.
    uploader::remove_old_receipts(dir, std::chrono::system_clock::now());
    return dir;
}

uploader::Assignment validated_assignment(const AssignmentOptions& options, std::string& event_code,
                                          std::string& email) {
    const AssignmentInput input =
        choose_assignment(options.event_code, options.email, config::process_environment(),
                          [] { return paths::get_prefs_file(); });
    uploader::Assignment assignment = validate_assignment(input);
    // Handed back only after validation succeeded; if it throws, the caller's strings keep their
    // old values.
    event_code = input.event_code;
    email = input.email;
    return assignment;
}

uploader::DeliveryLock take_delivery_lock(const std::string& event_code, const std::string& email,
                                          const std::string& command) {
    try {
        return uploader::DeliveryLock::take(paths::get_data_dir(), event_code, email,
                                            "kestrova-cli " + command);
    } catch (const uploader::DeliveryBusy& busy) {
        // Only DeliveryBusy is turned into a usage error; other exceptions pass through unchanged.
        throw CommandError(EXIT_USAGE, busy.what());
    }
}

void require_folder(const fs::path& folder) {
    std::error_code ec;
    // With the error_code overload a missing or unreadable path gives false instead of throwing,
    // so it gets the same message as a plain file.
    if (!fs::is_directory(folder, ec)) {
        throw CommandError(EXIT_USAGE, "Not a folder: " + utf8_of(folder));
    }
}

}  // namespace kestrova::cli
