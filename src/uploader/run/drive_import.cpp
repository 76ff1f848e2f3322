#include "uploader/run/drive_import.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "files/file_io.h"
#include "uploader/plan/drive_paths.h"
#include "uploader/run/delivery_run.h"
#include "uploader/run/download_folder.h"
#include "uploader/run/folder_upload.h"
#include "uploader/run/plan_run.h"
#include "uploader/run/pool_tasks.h"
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
                _client(timeout, delivery.settings), delivery.service(), entry.file_id,
                relative_name, drive_file_answer_limit(entry.size), &share);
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

// The import is the skeleton's plan stages with two stages of its own, on the calling thread
// except the downloads:
//   (nothing found) | check names -> mark the plan -> skip -> refusals -> (nothing pending)
//   | download in a pool of at most 4 -> close the pool -> (cancelled | nothing downloaded)
//   | upload the downloaded files as a folder stage of the same run -> close.
// Entries that could never be delivered are refused by the plan and fail before anything is
// downloaded, and before the already-uploaded check so that a later run still reports them.
// The service is asked for its names once: the upload stage skips by the same answer.
// The download folder lives from the first download to the end of the import and is removed on
// every way out.
UploadSummary import_drive_plan(const UploadPlan& plan, const Delivery& delivery) {
    DeliveryRun run(delivery, plan.source, static_cast<long long>(plan.photos.size()));
    for (const PlannedPhoto& photo : plan.photos) run.expect(photo.name);
    if (plan.photos.empty()) {
        delivery.report(progress_message("No image files found in that Google Drive folder."));
        return run.close();
    }

    const std::set<std::string>& names = run.check_names();
    if (const std::string left_out = left_out_text(plan); !left_out.empty())
        delivery.report(progress_message("Left out: " + left_out + "."));
    UploadPlan marked = plan;
    mark_already_uploaded(marked, names, delivery.memory);
    const std::vector<const PlannedPhoto*> pending = run.settle(marked, false).to_send;
    const auto entry_of = [&](std::size_t index) -> const DriveEntry& {
        return marked.drive_images.at(pending[index]->entry);
    };
    if (pending.empty()) {
        // With refused entries, not everything was already uploaded: their FAIL lines said so.
        if (run.failed() == 0) {
            delivery.report(progress_message(
                "Nothing new to import — all selected Drive files were already uploaded."));
        }
        return run.close();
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
    std::vector<bool> arrived(to_download);
    WorkerPool<TaskResult> pool(static_cast<int>(download_workers));
    for (std::size_t i = 0; i < to_download; ++i) {
        pool.submit([&_download, i] { return _download(i); });
    }
    HoldNews& news = run.news();
    const bool cancelled = take_results(
        pool, delivery,
        [&](const TaskResult& result) {
            news.report(delivery, static_cast<long long>(to_download) - downloaded);
            ++downloaded;
            arrived[result.index] = result.ok;
            PhotoNews outcome = task_outcome(result, pending[result.index]->file_name);
            // Downloaded: on this PC, waiting for the upload stage.
            if (result.ok) outcome = {.state = PhotoState::waiting};
            run.download_outcome(downloaded, static_cast<long long>(to_download), result.name,
                                 std::move(outcome));
        },
        [&] { news.report(delivery, static_cast<long long>(to_download) - downloaded); });
    news.finish(delivery, run.summary());
    if (cancelled || delivery.cancelled()) {
        run.summary().cancelled = true;
        return run.close();  // the guard removes the download folder
    }

    // Each entry that arrived goes on to the upload stage as one photo of a folder plan: its
    // downloaded file, sent under its Drive base name.
    UploadPlan local;
    local.source = plan.source;
    local.folder = dest_root;
    for (std::size_t i = 0; i < to_download; ++i) {
        if (!arrived[i]) continue;
        PlannedPhoto photo;
        photo.name = upload_stage_name(entry_of(i));
        photo.file_name = pending[i]->file_name;
        photo.source = pending[i]->source;
        photo.path = local_path_of(i);
        run.expect_as(pending[i]->name, photo.name);
        local.photos.push_back(std::move(photo));
    }

    if (local.photos.empty()) {
        delivery.report(progress_message("No photos were downloaded from Google Drive."));
        return run.close();
    }

    delivery.report(progress_message("Download complete (" + std::to_string(local.photos.size()) +
                                     " file(s) on this PC). Starting the normal fast upload…"));
    if (delivery.meter != nullptr) delivery.meter->expect(-download_bytes);  // real sizes follow
    mark_already_uploaded(local, run.check_names());
    send_marked_folder(local, run);
    download_folder.remove();
    return run.close();
}

}  // namespace kestrova::uploader
