#include "uploader/drive_import.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>

#include "files/file_io.h"
#include "text/utf8_path.h"
#include "uploader/download_folder.h"
#include "uploader/event_service.h"
#include "uploader/folder_upload.h"
#include "uploader/pooled_run.h"
#include "uploader/thread_client.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

constexpr long long UNKNOWN_SIZE_BYTES = 5242880;
constexpr std::size_t MAX_DOWNLOAD_WORKERS = 4;

// A relative name must stay inside the download folder: not absolute, no drive, no "..".
bool leaves_folder(const std::string& relative_name, Platform platform = current_platform()) {
    if (relative_name.empty() || relative_name.front() == '/') return true;
    if (platform == Platform::windows && relative_name.size() >= 2 && relative_name[1] == ':') {
        return true;
    }
    std::size_t start = 0;
    while (start <= relative_name.size()) {
        const std::size_t end = std::min(relative_name.find('/', start), relative_name.size());
        if (relative_name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

fs::path _download_one_drive_file(const DriveEntry& entry, const fs::path& dest_root,
                                  const Delivery& delivery) {
    TransferShare share(delivery.meter, entry.size > 0 ? entry.size : UNKNOWN_SIZE_BYTES);
    if (!entry.problem.empty()) throw std::runtime_error(entry.problem);
    const double timeout = _timeout_for_size(entry.size > 0 ? entry.size : UNKNOWN_SIZE_BYTES,
                                             delivery.settings.upload_timeout_seconds);

    const std::string relative_name = entry.request_path();
    if (leaves_folder(relative_name)) {
        throw std::runtime_error("Refusing to download \"" + relative_name +
                                 "\": its path leads outside the download folder");
    }
    const fs::path local_path = dest_root / path_from_utf8(relative_name);
    std::error_code error;
    fs::create_directories(local_path.parent_path(), error);
    if (error) {
        throw std::runtime_error(error.message() + ": '" + utf8_of(local_path.parent_path()) + "'");
    }

    run_with_retries(
        [&] {
            if (entry.file_id.is_null()) throw std::runtime_error("The Drive entry has no file_id");
            const std::string bytes = send_drive_file_request(
                _client(timeout), delivery.event_code, delivery.email, entry.file_id, relative_name,
                drive_file_answer_limit(entry.size), &share);
            write_file_atomically(local_path, bytes, {.rename = {}, .pause = delivery.sleeper});
        },
        delivery.settings.upload_retries, delivery.sleeper, delivery.cancel_check,
        {.hold = delivery.hold, .pause = delivery.pause});
    return local_path;
}

UploadSummary upload_drive_images(const std::vector<DriveEntry>& images,
                                  const std::string& folder_name, const Delivery& delivery) {
    return upload_plan(plan_drive(images, folder_name), delivery);
}

// The import's stages, all on the calling thread except the downloads:
//   (nothing found) | check names -> mark the plan -> skip -> refusals -> (nothing pending)
//   | download in a pool of at most 4 -> close the pool -> (cancelled | nothing downloaded)
//   | upload the downloaded files as a folder stage of the same run -> every entry accounted for.
// Entries that could never be delivered are refused by the plan and fail before anything is
// downloaded, and before the already-uploaded check so that a later run still reports them.
// The service is asked for its names once: the upload stage skips by the same answer.
// The download folder lives from the first download to the end of the import and is removed on
// every way out.
UploadSummary _import_drive_plan(const UploadPlan& plan, const Delivery& delivery) {
    const auto start = delivery.clock();
    RunLedger run{start_summary(delivery.assignment, plan.source,
                                static_cast<long long>(plan.photos.size()))};
    UploadSummary& summary = run.summary;

    if (plan.photos.empty()) {
        delivery.report(progress_message("No image files found in that Google Drive folder."));
        return close_run(run, delivery, start);
    }

    delivery.report(
        progress_message("Checking already-uploaded photos (skip duplicates on retry)..."));
    const std::set<std::string> already_uploaded =
        names_already_uploaded(delivery.event_code, delivery.email, delivery.assignment);
    UploadPlan marked = plan;
    mark_already_uploaded(marked, already_uploaded);
    std::vector<const DriveEntry*> pending;
    for (const PlannedPhoto& photo : marked.photos) {
        if (photo.decision == PlanDecision::send) {
            pending.push_back(&marked.drive_images.at(photo.entry));
        }
    }
    summary.skipped = static_cast<long long>(marked.count(PlanDecision::already_uploaded));
    report_skipped(summary.skipped, pending.size(), delivery);
    const auto fail = [&](const std::string& name, const std::string& error) {
        ++summary.failed;
        summary.failures.push_back({name, error.empty() ? "Failed" : error});
    };
    for (const PlannedPhoto& photo : marked.photos) {
        if (photo.decision == PlanDecision::send ||
            photo.decision == PlanDecision::already_uploaded) {
            continue;
        }
        fail(photo.name, photo.reason);
        delivery.report(failure_line(photo.name, photo.reason));
    }
    if (pending.empty()) {
        // With refused entries, not everything was already uploaded: their FAIL lines said so.
        if (summary.failed == 0) {
            delivery.report(progress_message(
                "Nothing new to import — all selected Drive files were already uploaded."));
        }
        return close_run(run, delivery, start);
    }

    const std::size_t to_download = pending.size();
    const std::size_t download_workers = std::min(MAX_DOWNLOAD_WORKERS, to_download);
    delivery.report(progress_message(
        "Downloading " + std::to_string(to_download) + " Google Drive photo(s) to this PC (" +
        std::to_string(download_workers) + " at a time), then uploading like a local folder…"));

    TemporaryFolder download_folder(DOWNLOAD_FOLDER_PREFIX);
    const fs::path dest_root = download_folder.path();
    // Until the files are here, the upload stage is planned at the size of the downloads.
    long long download_bytes = 0;
    for (const DriveEntry* entry : pending) {
        download_bytes += entry->size > 0 ? entry->size : UNKNOWN_SIZE_BYTES;
    }
    if (delivery.meter != nullptr) delivery.meter->expect(2 * download_bytes);

    const auto _download = [&](std::size_t index) {
        const DriveEntry& entry = *pending[index];
        return run_task(index, entry.shown_name(), delivery.cancel_check,
                        [&] { _download_one_drive_file(entry, dest_root, delivery); });
    };

    long long downloaded = 0;
    std::vector<bool> counted(to_download);
    std::vector<bool> arrived(to_download);
    WorkerPool<TaskResult> pool(static_cast<int>(download_workers));
    for (std::size_t i = 0; i < to_download; ++i) {
        pool.submit([&_download, i] { return _download(i); });
    }
    HoldNews news;
    summary.cancelled = take_results(
        pool, delivery.cancel_check,
        [&](const TaskResult& result) {
            ++downloaded;
            counted[result.index] = true;
            arrived[result.index] = result.ok;
            if (!result.ok) fail(result.name, result.error);
            delivery.report(download_line(downloaded, static_cast<long long>(to_download),
                                          result.ok, result.name, result.error));
        },
        [&] { news.report(delivery, static_cast<long long>(to_download) - downloaded); });
    news.report(delivery, 0);
    news.note(summary);

    if (delivery.cancelled()) {
        summary.cancelled = true;
        return close_run(run, delivery, start);  // the guard removes the download folder
    }

    // Each entry that arrived goes on to the upload as exactly one of the listed files; one that
    // is not listed (or whose download was never counted) would otherwise leave no trace.
    UploadPlan local = plan_folder(dest_root);
    std::set<fs::path> listed;
    for (const PlannedPhoto& photo : local.photos) listed.insert(photo.path.lexically_normal());
    for (std::size_t i = 0; i < to_download; ++i) {
        const DriveEntry& entry = *pending[i];
        const fs::path local_path =
            (dest_root / path_from_utf8(entry.request_path())).lexically_normal();
        if (!counted[i] || (arrived[i] && !listed.contains(local_path))) {
            run.without_outcome.push_back(entry.shown_name());
        }
    }

    if (local.photos.empty()) {
        delivery.report(progress_message("No photos were downloaded from Google Drive."));
        return close_run(run, delivery, start);
    }

    delivery.report(progress_message("Download complete (" + std::to_string(local.photos.size()) +
                                     " file(s) on this PC). Starting the normal fast upload…"));
    if (delivery.meter != nullptr) delivery.meter->expect(-download_bytes);  // real sizes follow
    delivery.report(
        progress_message("Checking already-uploaded photos (skip duplicates on retry)..."));
    mark_already_uploaded(local, already_uploaded);
    _send_marked_folder(local, delivery, run);
    download_folder.remove();
    return close_run(run, delivery, start);
}

}  // namespace kestrova::uploader
