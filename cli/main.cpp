// kestrova-cli: the uploader without a window, for scripts, studios and live events.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_support.h"
#include "commands.h"
#include "exit_status.h"
#include "interrupts.h"
#include "json_report.h"
#include "platform/console.h"
#include "settings/bootstrap.h"
#include "settings/config.h"
#include "text/byte_sizes.h"

namespace {

using namespace kestrova::cli;
namespace fs = std::filesystem;

// The options are bound by reference: parsing writes straight into the caller's object, which has
// to outlive the parse. Several subcommands share one object, which works because a single
// subcommand runs per call.
void add_assignment_options(CLI::App& command, AssignmentOptions& options) {
    command.add_option("--event-code", options.event_code,
                       "8-digit event code (else KESTROVA_EVENT_CODE, else the window's "
                       "remembered code)");
    command.add_option("--email", options.email,
                       "registered email (else KESTROVA_EMAIL, else the window's remembered "
                       "email)");
}

// Start-up as the window does it: CA bundle, working directory, settings. Paths given on the
// command line were made absolute before, since a development run moves the working directory.
void start_up() {
    // An exception from either step is caught in main and answered with EXIT_USAGE. The loaded
    // settings replace the current ones as a whole, so anything from the command line that
    // overrides them has to be applied after this.
    kestrova::bootstrap::setup_environment();
    kestrova::config::set_settings(
        kestrova::config::load_settings(kestrova::config::process_environment()));
}

// The message on stderr, and for --json also as {"error": "…", "exit": N} on stdout, so a script
// reading stdout learns why there is no summary.
int fail(int status, const std::string& message, bool json) {
    // Written to stderr with or without --json, so stdout carries nothing but the JSON object. The
    // status is handed back so that main can return the call directly.
    std::fprintf(stderr, "kestrova-cli: %s\n", message.c_str());
    if (json) print_report(json_line(nlohmann::ordered_json{{"error", message}, {"exit", status}}));
    return status;
}

// An empty path means the argument was not given. It stays empty because main tests folder.empty()
// later; "photos" given in /work becomes /work/photos.
fs::path absolute_path(const fs::path& path) {
    return path.empty() ? path : fs::absolute(path);
}

}  // namespace

// Runs in a fixed order: declare the options, parse, make paths absolute, start up, apply --limit,
// take over Ctrl-C, then run the one chosen command. Each stage has its own error handling, so a
// failure before the command starts gives EXIT_USAGE, while a command picks its status through
// CommandError.
int main(int argc, char** argv) {
    CLI::App app{"Kestrova uploader: deliver event photos from the command line."};
    app.set_version_flag("--version", std::string("kestrova-cli ") + KESTROVA_VERSION);
    // Exactly one subcommand has to be given; none is a parse error. The dispatch at the end
    // relies on this.
    app.require_subcommand(1);

    // Targets shared by the subcommands' options. The parser writes only what was given, so the
    // values set here are the defaults for everything else.
    AssignmentOptions assignment;
    bool json = false;
    bool dry_run = false;
    fs::path folder, source, target;
    std::string folder_url;
    std::string quality_key = "2mb";
    double settle_seconds = 2.0;
    // Kept as text so that "not given" (empty) differs from "0", which removes a limit set in the
    // settings.
    std::string limit;

    auto* validate = app.add_subcommand(
        "validate",
        "Validate the assignment; print the event, the photographer and the photo "
        "quality rule");
    add_assignment_options(*validate, assignment);

    auto* upload = app.add_subcommand("upload", "Upload every new photo under FOLDER");
    add_assignment_options(*upload, assignment);
    // Not marked required, because --retry-failed can do without it; the check follows after
    // parsing.
    upload->add_option("FOLDER", folder, "folder of photos (subfolders included)");
    upload->add_flag("--dry-run", dry_run,
                     "list what would be sent and what skipped; send nothing");
    bool retry_failed = false;
    upload
        ->add_flag("--retry-failed", retry_failed,
                   "send again the photos that failed or were not sent in the event's last run "
                   "(from FOLDER, when given), as its receipt lists them")
        ->excludes("--dry-run");

    auto* drive = app.add_subcommand(
        "drive-import", "Import a Google Drive folder shared with the service's account");
    add_assignment_options(*drive, assignment);
    drive->add_option("FOLDER_URL", folder_url, "the Drive folder's link")->required();
    drive->add_flag("--dry-run", dry_run, "list what would be sent and what skipped; send nothing");

    auto* compress = app.add_subcommand(
        "compress", "Write a JPEG copy of every image under SOURCE into TARGET, under a size cap");
    compress->add_option("SOURCE", source, "folder of images")->required();
    compress->add_option("TARGET", target, "folder for the copies (same subfolders)")->required();
    compress->add_option("--max", quality_key, "size cap per photo: 1mb, 2mb, 3mb, 4mb or 5mb")
        ->capture_default_str();

    auto* watch = app.add_subcommand(
        "watch", "Upload what is in FOLDER, then every photo that arrives, until Ctrl-C");
    add_assignment_options(*watch, assignment);
    watch->add_option("FOLDER", folder, "folder to watch (subfolders included)")->required();
    watch
        ->add_option("--settle", settle_seconds,
                     "seconds a photo's size and time must stay unchanged before it is sent")
        ->capture_default_str();

    // All five write the same variable, so the error paths below can read it without knowing which
    // command was chosen.
    for (auto* command : {validate, upload, drive, compress, watch}) {
        command->add_flag("--json", json, "print the summary as one JSON object");
    }
    PhotoChoices choices;
    for (auto* command : {upload, drive, watch}) {
        command->add_option("--names", choices.names,
                            "names on the service: as-is, folder (CamB_DSC_5001.jpg) or camera "
                            "(the camera body from the EXIF in front); default: the name_rule "
                            "setting");
    }
    // Left out for drive-import, whose choices therefore keep their defaults for rating and label.
    // A rating outside 1 to 5 already fails in the parser.
    for (auto* command : {upload, watch}) {
        command
            ->add_option("--min-rating", choices.min_rating,
                         "send only photos rated this many stars (1 to 5) or more in their XMP "
                         "or its sidecar; rejected photos never")
            ->check(CLI::Range(1, 5));
        command->add_option("--label", choices.label,
                            "send only photos with this colour label (Red, Green, …) in their XMP "
                            "or its sidecar");
    }
    for (auto* command : {upload, drive, watch}) {
        command->add_option("--limit", limit,
                            "most bytes per second for all transfers together, e.g. 2.5MB/s or "
                            "20Mbit/s (0: none; default: the upload_limit setting)");
    }

    // This CLI11 takes narrow arguments only; they are handed over in UTF-8 on every system.
    const std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
    // These pointers look into the strings of arguments, which therefore must stay alive and
    // unchanged until the parse is over.
    std::vector<const char*> argument_texts;
    for (const auto& argument : arguments) argument_texts.push_back(argument.c_str());
    try {
        // The first entry is the program's name, as in argv, and the parser skips it.
        app.parse(static_cast<int>(argument_texts.size()), argument_texts.data());
    } catch (const CLI::ParseError& error) {
        // Prints the help, the version or the parse error. Help and version also arrive as a
        // ParseError, but with status 0; the parser's other codes are replaced by EXIT_USAGE so
        // that scripts see only the statuses of ExitStatus.
        const int status = app.exit(error);
        if (status == 0) return 0;
        // The flag itself may not have been read; asked for, the script still gets its object.
        const bool asked_for_json =
            std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
        // Only the JSON object is printed here: app.exit has already written the message, and fail
        // would write it a second time.
        if (asked_for_json) {
            print_report(json_line(
                nlohmann::ordered_json{{"error", error.what()}, {"exit", int{EXIT_USAGE}}}));
        }
        return EXIT_USAGE;
    }

    folder = absolute_path(folder);
    source = absolute_path(source);
    target = absolute_path(target);
    try {
        start_up();
        if (!limit.empty()) {
            // The test is for a missing value, not for zero: text that is no rate is refused,
            // while a rate of 0 goes through.
            const auto rate = kestrova::parse_rate(limit);
            if (!rate) {
                throw std::runtime_error("Invalid value for --limit: '" + limit +
                                         "' (expected 0 for none, or a rate such as 2.5MB/s or "
                                         "20Mbit/s)");
            }
            // A copy with one field changed is put back, so the other loaded settings stay as they
            // are.
            auto settings = kestrova::config::settings();
            settings.upload_limit = *rate;
            kestrova::config::set_settings(settings);
        }
    } catch (const std::exception& error) {
        return fail(EXIT_USAGE, error.what(), json);
    }
    // Has to come before a command starts its threads: on POSIX only threads started afterwards
    // inherit the blocked signals.
    install_interrupt_handlers();

    try {
        if (*validate) return run_validate(assignment, json);
        // Tested before the check for a missing FOLDER, since here no folder is a valid choice and
        // is passed on as nullopt.
        if (*upload && retry_failed) {
            return run_retry_failed(
                assignment, folder.empty() ? std::nullopt : std::optional(folder), choices, json);
        }
        if (*upload && folder.empty()) {
            throw CommandError(EXIT_USAGE, "upload: FOLDER is required (or --retry-failed).");
        }
        if (*upload) return run_upload(assignment, folder, choices, dry_run, json);
        if (*drive) return run_drive_import(assignment, folder_url, choices, dry_run, json);
        if (*compress) return run_compress(source, target, quality_key, json);
        if (*watch) return run_watch(assignment, folder, choices, settle_seconds, json);
    } catch (const CommandError& error) {
        // This handler has to stand before the one for std::exception, from which CommandError
        // derives; otherwise an unreachable service would end with 1 instead of 3.
        return fail(error.status, error.what(), json);
    } catch (const std::exception& error) {
        // A failure outside the per-file work, as the window's "Task failed".
        return fail(EXIT_SOME_FAILED, error.what(), json);
    }
    return EXIT_USAGE;
}
