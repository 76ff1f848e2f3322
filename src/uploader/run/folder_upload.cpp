#include "uploader/run/folder_upload.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "files/file_io.h"
#include "files/photo_completeness.h"
#include "platform/cores.h"
#include "platform/thread_slot.h"
#include "platform/unicode_forms.h"
#include "text/utf8_path.h"
#include "uploader/plan/name_clashes.h"
#include "uploader/prepare/photo_preparation.h"
#include "uploader/run/photo_pipeline.h"
#include "uploader/run/plan_run.h"
#include "uploader/run/pool_tasks.h"
#include "uploader/run/transfer_tuner.h"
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
// A photo that must be prepared is held whole while it goes; the transfers a run grows to hold
// no more than this of them together.
constexpr double TRANSFER_MEMORY_BYTES = 256.0 * MIB;

// Each upload thread reads photo after photo into the same memory: a new buffer for every photo
// is zeroed and faulted in page by page, about a fifth of the CPU that sending originals costs.
// Never destroyed: a thread may still end, and delete its buffer, after static destruction began.
std::string& read_buffer() {
    static auto& buffers = *new platform::ThreadOwned<std::string>();
    return buffers.get();
}

// The average size of the first 40 files, as _choose_workers samples it; 0 for none. Throws when
// a sampled file vanished.
double average_size(const std::vector<fs::path>& files) {
    if (files.empty()) return 0;
    const std::size_t sample = std::min(files.size(), WORKER_SAMPLE_SIZE);
    double total_bytes = 0;
    for (std::size_t i = 0; i < sample; ++i) {
        total_bytes += static_cast<double>(fs::file_size(files[i]));  // throws when it vanished
    }
    return total_bytes / static_cast<double>(sample);
}

// _upload_one_file for a photo the run's pipeline made ready: its prepared bytes are sent, again
// on a retry, and the file is read and prepared here only when it was not, or changed since.
long long send_photo(const fs::path& path, const std::string& file_name, const Delivery& delivery,
                     const std::string& shown_name, ReadyPhoto ready, std::string* note) {
    const std::string& shown = shown_name.empty() ? file_name : shown_name;
    std::error_code size_error;
    const auto size = fs::file_size(path, size_error);
    TransferShare share(delivery.meter, size_error ? 0 : static_cast<long long>(size));
    const std::string guessed_type = guess_media_type(path.filename());
    long long sent_bytes = 0;
    run_with_retries(
        [&] {
            if (ready.failure) std::rethrow_exception(std::exchange(ready.failure, nullptr));
            if (ready.as_is && !ready.prepared) {
                if (const auto streamed =
                        stream_original(path, file_name, delivery, shown, guessed_type, share)) {
                    sent_bytes = *streamed;
                    return;
                }
            }
            // A retry sends what was prepared, unless the file changed since it was read.
            if (!ready.prepared || !ready.stamp || stamp_of(path) != ready.stamp) {
                if (!ready.as_is) delivery.tell(photo_step(shown, PhotoState::preparing));
                const bool as_is = ready.as_is;
                ready = read_and_prepare(path, delivery.assignment.photo_quality, read_buffer());
                ready.as_is = as_is;
            }
            const PreparedPhoto& prepared = *ready.prepared;
            share.prepared(static_cast<long long>(prepared.bytes.size()));
            const std::string content_type = prepared.reencoded ? "image/jpeg" : guessed_type;
            const double timeout = _timeout_for_size(static_cast<long long>(prepared.bytes.size()),
                                                     delivery.settings.upload_timeout_seconds);
            delivery.tell(photo_step(shown, PhotoState::sending));
            send_upload_request(_client(timeout, delivery.settings), delivery.service(), file_name,
                                prepared.bytes, content_type, &share);
            sent_bytes = static_cast<long long>(prepared.bytes.size());
            if (note != nullptr) *note = preparation_note(prepared);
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

}  // namespace

int workers_for_average_size(double average_bytes, long long upload_workers) {
    const long long configured = std::max<long long>(1, upload_workers);
    const int workers = static_cast<int>(std::min<long long>(configured, MAX_UPLOAD_WORKERS));
    const double average_mib = average_bytes / MIB;
    if (average_mib >= 12) return std::min(workers, 2);
    if (average_mib >= 6) return std::min(workers, 3);
    return workers;
}

TransferRange transfer_range(int workers, double average_bytes, const config::Settings& settings) {
    const long long most = settings.upload_workers_max;
    if (settings.upload_workers != config::DEFAULT_UPLOAD_WORKERS || most == 0 ||
        most == settings.upload_workers) {
        return {workers, workers};
    }
    const long long by_memory = average_bytes > 0
                                    ? static_cast<long long>(TRANSFER_MEMORY_BYTES / average_bytes)
                                    : MAX_UPLOAD_WORKERS;
    const long long bound = std::min({most, by_memory, MAX_UPLOAD_WORKERS});
    return {workers, static_cast<int>(std::max<long long>(workers, bound))};
}

int _choose_workers(const std::vector<fs::path>& files, long long upload_workers) {
    return workers_for_average_size(average_size(files), upload_workers);
}

long long _upload_one_file(const fs::path& path, const Delivery& delivery) {
    // Sent in NFC, the form the already-uploaded check compares (photo_name_key).
    return _upload_one_file(path, nfc(utf8_of(path.filename())), delivery);
}

long long _upload_one_file(const fs::path& path, const std::string& file_name,
                           const Delivery& delivery, const std::string& shown_name,
                           std::string* note) {
    return send_photo(path, file_name, delivery, shown_name, ReadyPhoto{}, note);
}

std::optional<long long> stream_original(const fs::path& path, const std::string& file_name,
                                         const Delivery& delivery, const std::string& shown,
                                         const std::string& content_type, TransferShare& share) {
    const auto stamp = stamp_of(path);
    // A file that changed since it was looked at is looked at again, by the full read.
    if (!stamp || needs_preparation(path, delivery.assignment.photo_quality)) return std::nullopt;
    // A photo cut short would be stored as it stands and then skipped as delivered for ever.
    // Its check reads it whole once, briefly; what is sent is read again as it goes.
    if (!is_whole_photo_file(path)) throw TransferFailure(FailureKind::file, INCOMPLETE_PHOTO);
    const auto size = static_cast<long long>(stamp->size);
    share.prepared(size);
    const double timeout = _timeout_for_size(size, delivery.settings.upload_timeout_seconds);
    delivery.tell(photo_step(shown, PhotoState::sending));
    send_upload_file(_client(timeout, delivery.settings), delivery.service(), file_name, path, size,
                     content_type, &share);
    return size;
}

UploadSummary upload_folder(const fs::path& folder, const Delivery& delivery) {
    // The run's time includes the listing, as it did when the run listed the folder itself.
    const auto start = delivery.clock();
    UploadSummary summary = upload_plan(plan_folder(folder), delivery);
    summary.elapsed_seconds = std::chrono::duration<double>(delivery.clock() - start).count();
    return summary;
}

// A folder run is the skeleton's plan stages with one stage of its own, on the calling thread
// except the file tasks:
//   (nothing found) | check names -> mark the plan -> send_marked_folder -> close.
// Same names are part of the plan, settled before the already-uploaded check, so that a later run
// still reports the clash instead of hiding it behind "already uploaded".
// Files the plan left out (not picked, card clutter) are no part of the run: one line names them.
UploadSummary upload_folder_plan(const UploadPlan& plan, const Delivery& delivery) {
    DeliveryRun run(delivery, plan.source, static_cast<long long>(plan.photos.size()));
    for (const PlannedPhoto& photo : plan.photos) run.expect(photo.name);
    const std::string left_out = left_out_text(plan);
    if (plan.photos.empty()) {
        delivery.report(progress_message(left_out.empty()
                                             ? NO_IMAGE_FILES_IN_FOLDER
                                             : "Nothing to send: left out " + left_out + "."));
        return run.close();
    }
    const std::set<std::string>& names = run.check_names();
    if (!left_out.empty()) delivery.report(progress_message("Left out: " + left_out + "."));
    UploadPlan marked = plan;
    mark_already_uploaded(marked, names, delivery.memory);
    send_marked_folder(marked, run);
    return run.close();
}

namespace {

// A delivered photo goes into the delivery memory, so that a later run can tell it from another
// photo under its name. A memory that cannot be written costs that knowledge, not the delivery:
// the first such failure of a run is told, once.
void remember_delivery(const PlannedPhoto& photo, const Delivery& delivery, bool& told) {
    if (delivery.memory == nullptr) return;
    const auto fingerprint = fingerprint_of(photo.path);
    if (!fingerprint) return;
    try {
        delivery.memory->remember({photo.file_name,
                                   photo.source.empty() ? photo.name : photo.source, *fingerprint,
                                   local_date_today()});
    } catch (const std::exception& e) {
        if (!told) delivery.report(progress_message(e.what()));
        told = true;
    }
}

}  // namespace

// While uploading, each finished task is first checked against the cancel check: once
// cancellation is seen, queued tasks are dropped, but the tasks already running are waited for and
// counted, since their uploads cannot be taken back; the photos never started are not sent.
void send_marked_folder(const UploadPlan& marked, DeliveryRun& run) {
    const Delivery& delivery = run.delivery();
    DeliveryRun::Settled settled = run.settle(marked, true);
    const std::vector<const PlannedPhoto*>& pending = settled.to_send;
    if (pending.empty()) {
        // With refusals, not every file was already uploaded: their FAIL lines said what happened.
        if (!settled.refused_any) {
            delivery.report(progress_message(
                "Nothing new to upload — all selected files were already uploaded."));
        }
        return;
    }
    std::vector<fs::path> files;
    for (const PlannedPhoto* photo : pending) files.push_back(photo->path);
    const double average_bytes = average_size(files);
    const int workers = workers_for_average_size(average_bytes, delivery.settings.upload_workers);
    const TransferRange range = transfer_range(workers, average_bytes, delivery.settings);
    if (delivery.meter != nullptr) {
        const auto cap = QUALITY_LIMIT_BYTES.find(delivery.assignment.photo_quality);
        delivery.meter->set_size_cap(cap == QUALITY_LIMIT_BYTES.end() ? 0 : cap->second);
        for (const auto& file : files) {
            std::error_code ignored;
            const auto size = fs::file_size(file, ignored);
            if (!ignored) delivery.meter->expect_photo(static_cast<long long>(size));
        }
    }
    if (auto note = congestion_control_note(delivery.settings)) {
        delivery.report(progress_message(*note));
    }
    delivery.report(progress_message("Found " + std::to_string(marked.photos.size()) +
                                     " image(s). Uploading " + std::to_string(pending.size()) +
                                     " with " + std::to_string(workers) +
                                     " parallel worker(s)..."));

    // Preparation runs ahead on every core this process may use while the transfer workers send
    // what is ready;
    // the pipeline outlives the pool, whose senders wait on it.
    std::vector<PhotoPipeline::Photo> photos;
    for (const PlannedPhoto* photo : pending) photos.push_back({photo->path, photo->name});
    PhotoPipeline pipeline(std::move(photos), delivery, platform::usable_cores());
    // Each photo's note is written by its own task and read once its result is taken.
    std::vector<std::string> notes(pending.size());
    const auto _process = [&](std::size_t index) {
        return run_task(index, pending[index]->name, delivery.cancel_check, [&] {
            return send_photo(pending[index]->path, pending[index]->file_name, delivery,
                              pending[index]->name, pipeline.take(index), &notes[index]);
        });
    };
    WorkerPool<TaskResult> pool(range.most);
    TransferTuner tuner(range, delivery, pool);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        pool.submit([&_process, i] { return _process(i); });
    }
    HoldNews& news = run.news();
    long long finished = 0;
    bool memory_told = false;
    const long long still_to_send = static_cast<long long>(pending.size());
    const bool cancelled = take_results(
        pool, delivery,
        [&](const TaskResult& result) {
            tuner.look();
            // A hold may end and another start while results keep coming: its news goes
            // before the photo that came after it.
            news.report(delivery, still_to_send - finished);
            ++finished;
            const PlannedPhoto& photo = *pending[result.index];
            PhotoNews news = task_outcome(result, photo.file_name);
            if (result.ok) news.note = notes[result.index];
            run.outcome(photo.name, news, &settled.lines);
            if (result.ok) remember_delivery(photo, delivery, memory_told);
        },
        [&] {
            tuner.look();
            news.report(delivery, still_to_send - finished);
        });
    news.finish(delivery, run.summary());
    pipeline.stop();  // what still waits was never sent
    if (cancelled) run.summary().cancelled = true;
}

}  // namespace kestrova::uploader
