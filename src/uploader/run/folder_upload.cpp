#include "uploader/run/folder_upload.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "files/file_io.h"
#include "platform/thread_slot.h"
#include "platform/unicode_forms.h"
#include "text/utf8_path.h"
#include "uploader/plan/name_clashes.h"
#include "uploader/prepare/photo_preparation.h"
#include "uploader/run/photo_pipeline.h"
#include "uploader/run/plan_run.h"
#include "uploader/service/event_service.h"
#include "uploader/service/media_types.h"
#include "uploader/transfer/failure.h"
#include "uploader/transfer/thread_client.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

constexpr double MIB = 1048576.0;
constexpr std::size_t WORKER_SAMPLE_SIZE = 40;
// More parallel uploads than this only add memory (each holds a whole photo) and connections a
// hotel link cannot carry.
constexpr long long MAX_UPLOAD_WORKERS = 16;
// The largest read buffer an upload thread keeps between photos; a larger photo gets its own.
constexpr std::size_t MAX_KEPT_READ_BUFFER = std::size_t{32} << 20;

// Each upload thread reads photo after photo into the same memory: a new buffer for every photo
// is zeroed and faulted in page by page, about a fifth of the CPU that sending originals costs.
// Never destroyed: a thread may still end, and delete its buffer, after static destruction began.
std::string& read_buffer() {
    static auto& buffers = *new platform::ThreadOwned<std::string>();
    return buffers.get();
}

}  // namespace

int _workers_for_average_size(double average_bytes, long long upload_workers) {
    const long long configured = std::max<long long>(1, upload_workers);
    const int workers = static_cast<int>(std::min<long long>(configured, MAX_UPLOAD_WORKERS));
    const double average_mib = average_bytes / MIB;
    if (average_mib >= 12) return std::min(workers, 2);
    if (average_mib >= 6) return std::min(workers, 3);
    return workers;
}

int _choose_workers(const std::vector<fs::path>& files, long long upload_workers) {
    if (files.empty()) return _workers_for_average_size(0, upload_workers);
    const std::size_t sample = std::min(files.size(), WORKER_SAMPLE_SIZE);
    double total_bytes = 0;
    for (std::size_t i = 0; i < sample; ++i) {
        total_bytes += static_cast<double>(fs::file_size(files[i]));  // throws when it vanished
    }
    return _workers_for_average_size(total_bytes / static_cast<double>(sample), upload_workers);
}

long long _upload_one_file(const fs::path& path, const Delivery& delivery) {
    // Sent in NFC, the form the already-uploaded check compares (photo_name_key).
    return _upload_one_file(path, nfc(utf8_of(path.filename())), delivery);
}

long long _upload_one_file(const fs::path& path, const std::string& file_name,
                           const Delivery& delivery, const std::string& shown_name) {
    return _send_photo(path, file_name, delivery, shown_name, ReadyPhoto{});
}

long long _send_photo(const fs::path& path, const std::string& file_name, const Delivery& delivery,
                      const std::string& shown_name, ReadyPhoto ready) {
    const std::string& shown = shown_name.empty() ? file_name : shown_name;
    std::error_code size_error;
    const auto size = fs::file_size(path, size_error);
    TransferShare share(delivery.meter, size_error ? 0 : static_cast<long long>(size));
    const std::string guessed_type = guess_media_type(path.filename());
    long long sent_bytes = 0;
    run_with_retries(
        [&] {
            if (ready.failure) std::rethrow_exception(std::exchange(ready.failure, nullptr));
            // A retry sends what was prepared, unless the file changed since it was read.
            if (!ready.prepared || !ready.stamp || stamp_of(path) != ready.stamp) {
                if (!ready.as_is) delivery.tell(photo_step(shown, PhotoStep::preparing));
                const bool as_is = ready.as_is;
                ready = _read_and_prepare(path, delivery.assignment.photo_quality, read_buffer());
                ready.as_is = as_is;
            }
            const PreparedPhoto& prepared = *ready.prepared;
            share.prepared(static_cast<long long>(prepared.bytes.size()));
            const std::string content_type = prepared.reencoded ? "image/jpeg" : guessed_type;
            const double timeout = _timeout_for_size(static_cast<long long>(prepared.bytes.size()),
                                                     delivery.settings.upload_timeout_seconds);
            delivery.tell(photo_step(shown, PhotoStep::sending));
            send_upload_request(_client(timeout), delivery.event_code, delivery.email, file_name,
                                prepared.bytes, content_type, &share);
            sent_bytes = static_cast<long long>(prepared.bytes.size());
        },
        delivery.settings.upload_retries, delivery.sleeper, delivery.cancel_check,
        {.hold = delivery.hold,
         .pause = delivery.pause,
         .already_listed = [&] { return delivery.hold->listed(wire_name_key(file_name)); },
         .on_retry =
             [&](double seconds, const std::string& error) {
                 delivery.tell(retry_line(shown, seconds, error));
             }});
    // The thread's next read reuses this memory instead of faulting in a fresh buffer.
    if (ready.prepared && !ready.prepared->reencoded &&
        ready.prepared->bytes.capacity() <= MAX_KEPT_READ_BUFFER &&
        ready.prepared->bytes.capacity() > read_buffer().capacity()) {
        read_buffer() = std::move(ready.prepared->bytes);
    }
    return sent_bytes;
}

UploadSummary upload_folder(const fs::path& folder, const Delivery& delivery) {
    // The run's time includes the listing, as it did when the run listed the folder itself.
    const auto start = delivery.clock();
    UploadSummary summary = upload_plan(plan_folder(folder), delivery);
    summary.elapsed_seconds = std::chrono::duration<double>(delivery.clock() - start).count();
    return summary;
}

// A folder run's stages, all on the calling thread except the file tasks:
//   (nothing found) | check names -> mark the plan -> skip -> refusals -> (nothing pending)
//   | upload in the pool -> every photo accounted for -> delivery checked.
// Same names are part of the plan, settled before the already-uploaded check, so that a later run
// still reports the clash instead of hiding it behind "already uploaded".
UploadSummary _upload_folder_plan(const UploadPlan& plan, const Delivery& delivery) {
    const auto start = delivery.clock();
    RunLedger run{start_summary(delivery.assignment, plan.source,
                                static_cast<long long>(plan.photos.size()))};
    if (plan.photos.empty()) {
        delivery.report(progress_message("No image files found in the selected folder."));
        return close_run(run, delivery, start);
    }
    delivery.report(
        progress_message("Checking already-uploaded photos (skip duplicates on retry)..."));
    UploadPlan marked = plan;
    mark_already_uploaded(
        marked, names_already_uploaded(delivery.event_code, delivery.email, delivery.assignment));
    _send_marked_folder(marked, delivery, run);
    return close_run(run, delivery, start);
}

// While uploading, each finished task is first checked against the cancel check: once
// cancellation is seen, queued tasks are dropped, but the tasks already running are waited for and
// counted, since their uploads cannot be taken back; the photos never started are not sent.
void _send_marked_folder(const UploadPlan& plan, const Delivery& delivery, RunLedger& run) {
    UploadSummary& summary = run.summary;
    const long long total = static_cast<long long>(plan.photos.size());
    std::vector<const PlannedPhoto*> pending;
    std::vector<const PlannedPhoto*> refused;
    long long skipped = 0;
    for (const PlannedPhoto& photo : plan.photos) {
        if (photo.decision == PlanDecision::send) {
            pending.push_back(&photo);
        } else if (photo.decision == PlanDecision::already_uploaded) {
            ++skipped;
            delivery.report(already_uploaded_step(photo.name, photo.file_name));
        } else {
            refused.push_back(&photo);
        }
    }
    summary.skipped += skipped;
    report_skipped(skipped, pending.size(), delivery);

    long long completed = skipped;
    long long uploaded = 0;
    long long failed = 0;
    const auto count = [&](const PlannedPhoto& photo, bool ok, const std::string& error,
                           FailureKind kind, long long bytes) {
        ++completed;
        if (ok) {
            ++uploaded;
        } else {
            ++failed;
            summary.failures.push_back({photo.name, error.empty() ? "Failed" : error, kind});
        }
        ProgressEvent line =
            upload_line(completed, total, ok, photo.name, error, {uploaded, failed, skipped});
        line.sent_name = photo.file_name;
        line.bytes = bytes;
        delivery.report(line);
    };
    for (const PlannedPhoto* photo : refused)
        count(*photo, false, photo->reason, FailureKind::other, 0);

    std::vector<bool> counted(pending.size());
    if (pending.empty()) {
        // With refusals, not every file was already uploaded: their FAIL lines said what happened.
        if (refused.empty()) {
            delivery.report(progress_message(
                "Nothing new to upload — all selected files were already uploaded."));
        }
    } else {
        std::vector<fs::path> files;
        for (const PlannedPhoto* photo : pending) files.push_back(photo->path);
        const int workers = _choose_workers(files, delivery.settings.upload_workers);
        if (delivery.meter != nullptr) {
            const auto cap = QUALITY_LIMIT_BYTES.find(delivery.assignment.photo_quality);
            delivery.meter->set_size_cap(cap == QUALITY_LIMIT_BYTES.end() ? 0 : cap->second);
            for (const auto& file : files) {
                std::error_code ignored;
                const auto size = fs::file_size(file, ignored);
                if (!ignored) delivery.meter->expect_photo(static_cast<long long>(size));
            }
        }
        delivery.report(progress_message("Found " + std::to_string(total) +
                                         " image(s). Uploading " + std::to_string(pending.size()) +
                                         " with " + std::to_string(workers) +
                                         " parallel worker(s)..."));

        // Preparation runs ahead on every core while the transfer workers send what is ready;
        // the pipeline outlives the pool, whose senders wait on it.
        std::vector<PhotoPipeline::Photo> photos;
        for (const PlannedPhoto* photo : pending) photos.push_back({photo->path, photo->name});
        PhotoPipeline pipeline(std::move(photos), delivery,
                               static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
        const auto _process = [&](std::size_t index) {
            return run_task(index, pending[index]->name, delivery.cancel_check, [&] {
                return _send_photo(pending[index]->path, pending[index]->file_name, delivery,
                                   pending[index]->name, pipeline.take(index));
            });
        };
        WorkerPool<TaskResult> pool(workers);
        for (std::size_t i = 0; i < pending.size(); ++i) {
            pool.submit([&_process, i] { return _process(i); });
        }
        HoldNews news;
        long long finished = 0;
        const bool cancelled = take_results(
            pool, delivery,
            [&](const TaskResult& result) {
                // A hold may end and another start while results keep coming: its news goes
                // before the photo that came after it.
                news.report(delivery, static_cast<long long>(pending.size()) - finished);
                ++finished;
                counted[result.index] = true;
                count(*pending[result.index], result.ok, result.error, result.kind, result.bytes);
                if (result.ok)
                    run.delivered.push_back({result.name, pending[result.index]->file_name});
            },
            [&] { news.report(delivery, static_cast<long long>(pending.size()) - finished); });
        news.finish(delivery, summary);
        pipeline.stop();  // what still waits was never sent
        if (cancelled) summary.cancelled = true;
    }

    summary.uploaded += uploaded;
    summary.failed += failed;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!counted[i]) run.without_outcome.push_back(pending[i]->name);
    }
}

}  // namespace kestrova::uploader
