#include "uploader/run/drive_import.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "files/file_io.h"
#include "uploader/plan/drive_paths.h"
#include "uploader/run/download_folder.h"
#include "uploader/run/folder_upload.h"
#include "uploader/run/plan_run.h"
#include "uploader/run/pooled_run.h"
#include "uploader/service/event_service.h"
#include "uploader/transfer/failure.h"
#include "uploader/transfer/thread_client.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

constexpr long long UNKNOWN_SIZE_BYTES = 5242880;
constexpr std::size_t MAX_DOWNLOAD_WORKERS = 4;

// How a downloaded entry is named in the upload stage's lines: its path in the Drive folder,
// written with the platform's separator, as a local folder's photo would be.
std::string upload_stage_name(const DriveEntry& entry, Platform platform = current_platform()) {
    std::string name = entry.request_path();
    if (platform == Platform::windows) std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

}  // namespace

void _download_one_drive_file(const DriveEntry& entry, const fs::path& local_path,
                              const Delivery& delivery) {
    TransferShare share(delivery.meter, entry.size > 0 ? entry.size : UNKNOWN_SIZE_BYTES);
    // The plan refuses such entries; a caller that did not plan must not send them either.
    if (auto problem = drive_entry_problem(entry)) throw std::runtime_error(*problem);
    const double timeout = _timeout_for_size(entry.size > 0 ? entry.size : UNKNOWN_SIZE_BYTES,
                                             delivery.settings.upload_timeout_seconds);
    const std::string relative_name = entry.request_path();
    run_with_retries(
        [&] {
            const std::string bytes = send_drive_file_request(
                _client(timeout), delivery.event_code, delivery.email, entry.file_id, relative_name,
                drive_file_answer_limit(entry.size), &share);
            run_file_step([&] {
                write_file_atomically(local_path, bytes, {.rename = {}, .pause = delivery.sleeper});
            });
        },
        delivery.settings.upload_retries, delivery.sleeper, delivery.cancel_check,
        {.hold = delivery.hold,
         .pause = delivery.pause,
         .on_retry = [&](double seconds, const std::string& error) {
             delivery.tell(retry_line(relative_name, seconds, error));
         }});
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
    if (const std::string left_out = left_out_text(plan); !left_out.empty())
        delivery.report(progress_message("Left out: " + left_out + "."));
    const std::set<std::string> already_uploaded =
        names_already_uploaded(delivery.event_code, delivery.email, delivery.assignment);
    UploadPlan marked = plan;
    mark_already_uploaded(marked, already_uploaded, current_platform(), delivery.memory);
    std::vector<const PlannedPhoto*> pending;
    for (const PlannedPhoto& photo : marked.photos) {
        if (photo.decision == PlanDecision::send) pending.push_back(&photo);
    }
    const auto entry_of = [&](std::size_t index) -> const DriveEntry& {
        return marked.drive_images.at(pending[index]->entry);
    };
    summary.skipped = static_cast<long long>(marked.count(PlanDecision::already_uploaded));
    for (const PlannedPhoto& photo : marked.photos) {
        if (photo.decision == PlanDecision::already_uploaded) {
            delivery.report(already_uploaded_step(photo.name, photo.file_name));
        }
    }
    report_skipped(summary.skipped, pending.size(), delivery);
    const auto fail = [&](const std::string& name, const std::string& error,
                          FailureKind kind = FailureKind::other) {
        ++summary.failed;
        summary.failures.push_back({name, error.empty() ? "Failed" : error, kind});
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
    for (std::size_t i = 0; i < pending.size(); ++i) {
        download_bytes += entry_of(i).size > 0 ? entry_of(i).size : UNKNOWN_SIZE_BYTES;
    }
    if (delivery.meter != nullptr) delivery.meter->expect(2 * download_bytes);

    const auto local_path_of = [&](std::size_t index) {
        return dest_root / download_file_name(index, entry_of(index).request_path());
    };
    const auto _download = [&](std::size_t index) {
        return run_task(index, pending[index]->name, delivery.cancel_check, [&] {
            _download_one_drive_file(entry_of(index), local_path_of(index), delivery);
        });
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
        pool, delivery,
        [&](const TaskResult& result) {
            news.report(delivery, static_cast<long long>(to_download) - downloaded);
            ++downloaded;
            counted[result.index] = true;
            arrived[result.index] = result.ok;
            if (!result.ok) fail(result.name, result.error, result.kind);
            delivery.report(download_line(downloaded, static_cast<long long>(to_download),
                                          result.ok, result.name, result.error));
        },
        [&] { news.report(delivery, static_cast<long long>(to_download) - downloaded); });
    news.finish(delivery, summary);

    if (delivery.cancelled()) {
        summary.cancelled = true;
        return close_run(run, delivery, start);  // the guard removes the download folder
    }

    // Each entry that arrived goes on to the upload stage as one photo of a folder plan: its
    // downloaded file, sent under its Drive base name. One whose download was never counted would
    // otherwise leave no trace.
    UploadPlan local;
    local.source = plan.source;
    local.folder = dest_root;
    for (std::size_t i = 0; i < to_download; ++i) {
        if (!counted[i]) run.without_outcome.push_back(pending[i]->name);
        if (!arrived[i]) continue;
        PlannedPhoto photo;
        photo.name = upload_stage_name(entry_of(i));
        photo.file_name = pending[i]->file_name;
        photo.source = pending[i]->source;
        photo.path = local_path_of(i);
        local.photos.push_back(std::move(photo));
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
