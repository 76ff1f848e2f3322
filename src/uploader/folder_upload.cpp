#include "uploader/folder_upload.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "settings/config.h"
#include "files/file_io.h"
#include "platform/unicode_forms.h"
#include "uploader/delivery_check.h"
#include "uploader/event_service.h"
#include "uploader/media_types.h"
#include "uploader/name_clashes.h"
#include "uploader/photo_preparation.h"
#include "uploader/pooled_run.h"
#include "uploader/thread_client.h"
#include "text/utf8_path.h"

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
thread_local std::string _read_buffer;

}  // namespace

int _workers_for_average_size(double average_bytes) {
    const long long configured = std::max<long long>(1, config::settings().upload_workers);
    const int workers = static_cast<int>(std::min<long long>(configured, MAX_UPLOAD_WORKERS));
    const double average_mib = average_bytes / MIB;
    if (average_mib >= 12) return std::min(workers, 2);
    if (average_mib >= 6) return std::min(workers, 3);
    return workers;
}

int _choose_workers(const std::vector<fs::path>& files) {
    if (files.empty()) return _workers_for_average_size(0);
    const std::size_t sample = std::min(files.size(), WORKER_SAMPLE_SIZE);
    double total_bytes = 0;
    for (std::size_t i = 0; i < sample; ++i) {
        total_bytes += static_cast<double>(fs::file_size(files[i]));  // throws when it vanished
    }
    return _workers_for_average_size(total_bytes / static_cast<double>(sample));
}

void _upload_one_file(const fs::path& path, const std::string& event_code, const std::string& email,
                      const std::string& photo_quality, const Sleeper& sleeper,
                      const CancelCheck& cancel_check, TransferMeter* meter) {
    std::error_code size_error;
    const auto size = fs::file_size(path, size_error);
    TransferShare share(meter, size_error ? 0 : static_cast<long long>(size));
    // Sent in NFC, the form the already-uploaded check compares (photo_name_key).
    const std::string file_name = nfc(utf8_of(path.filename()));
    const std::string guessed_type = guess_media_type(path.filename());
    run_with_retries(
        [&] {
            // Each attempt starts from the file on disk, so a retry sends its current state.
            read_whole_file(path, _read_buffer);
            PreparedPhoto prepared = prepare_photo(std::move(_read_buffer), photo_quality);
            const std::string content_type = prepared.reencoded ? "image/jpeg" : guessed_type;
            const double timeout = _timeout_for_size(static_cast<long long>(prepared.bytes.size()));
            send_upload_request(_client(timeout), event_code, email, file_name, prepared.bytes,
                                content_type, &share);
            if (prepared.bytes.capacity() <= MAX_KEPT_READ_BUFFER) {
                _read_buffer = std::move(prepared.bytes);
            }
        },
        sleeper, cancel_check);
}

std::string _relative_name(const fs::path& file, const fs::path& folder, Platform platform) {
    fs::path relative = file.lexically_relative(folder);
    if (relative.empty()) relative = file;
    std::string name = generic_utf8_of(relative);
    if (platform == Platform::windows) std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::vector<NameClash> _same_name_files(const std::vector<fs::path>& files) {
    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (const auto& file : files) keys.push_back(photo_name_key(utf8_of(file.filename())));
    return find_name_clashes(keys);
}

UploadSummary upload_folder(const fs::path& folder, const std::string& event_code,
                            const std::string& email, const Assignment& assignment,
                            const ProgressCallback& on_progress, const CancelCheck& cancel_check,
                            const Sleeper& sleeper, TransferMeter* meter) {
    const auto start = std::chrono::steady_clock::now();
    UploadSummary summary = _upload_listed(folder, collect_image_files(folder), event_code, email,
                                           assignment, on_progress, cancel_check, sleeper, meter);
    summary.elapsed_seconds = seconds_since(start);
    return summary;
}

// The run's stages, all on the calling thread except the file tasks:
//   list -> (nothing found) | same names -> check names -> skip -> (nothing pending)
//   | upload in the pool -> every photo accounted for.
// Same names are settled before the already-uploaded check, so that a later run still reports
// the clash instead of hiding it behind "already uploaded".
// While uploading, each finished task is first checked against cancel_check: once cancellation
// is seen, queued tasks are dropped and no further result is counted, but the tasks already
// running are waited for, since their uploads cannot be taken back.
UploadSummary _upload_listed(const fs::path& folder, const std::vector<fs::path>& files,
                             const std::string& event_code, const std::string& email,
                             const Assignment& assignment, const ProgressCallback& on_progress,
                             const CancelCheck& cancel_check, const Sleeper& sleeper,
                             TransferMeter* meter) {
    const auto start = std::chrono::steady_clock::now();
    const auto report = [&](const std::string& message) {
        if (on_progress) on_progress(message);
    };
    const long long total = static_cast<long long>(files.size());

    UploadSummary summary = start_summary(assignment, utf8_of(folder), total);

    if (total == 0) {
        report("No image files found in the selected folder.");
        summary.elapsed_seconds = seconds_since(start);
        return summary;
    }

    report("Checking already-uploaded photos (skip duplicates on retry)...");
    const std::vector<NameClash> clashes = _same_name_files(files);
    std::vector<bool> clashed(files.size());
    for (const auto& clash : clashes) clashed[clash.index] = true;

    const std::set<std::string> already_uploaded =
        names_already_uploaded(event_code, email, assignment);
    std::vector<fs::path> pending;
    long long skipped = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (clashed[i]) continue;
        if (already_uploaded.contains(photo_name_key(utf8_of(files[i].filename())))) {
            ++skipped;
        } else {
            pending.push_back(files[i]);
        }
    }
    summary.skipped = skipped;
    report_skipped(skipped, pending.size(), on_progress);

    long long completed = skipped;
    long long uploaded = 0;
    long long failed = 0;
    const auto count = [&](const std::string& name, bool ok, const std::string& error) {
        ++completed;
        if (ok) {
            ++uploaded;
        } else {
            ++failed;
            summary.failures.push_back({name, error.empty() ? "Failed" : error});
        }
        const std::string position = progress_position(completed, total);
        const std::string counts = " (" + std::to_string(uploaded) + " uploaded, " +
                                   std::to_string(failed) + " failed, " + std::to_string(skipped) +
                                   " skipped)";
        if (ok) {
            report(position + "OK — " + name + counts);
        } else {
            report(position + "FAIL — " + name + ": " + error + counts);
        }
    };
    for (const auto& clash : clashes) {
        count(_relative_name(files[clash.index], folder), false,
              same_name_error(_relative_name(files[clash.first], folder)));
    }

    std::vector<bool> counted(pending.size());
    std::vector<DeliveredFile> delivered;
    if (pending.empty()) {
        // With clashes, not every file was already uploaded: their FAIL lines said what happened.
        if (clashes.empty()) {
            report("Nothing new to upload — all selected files were already uploaded.");
        }
    } else {
        const int workers = _choose_workers(pending);
        if (meter != nullptr) {
            long long bytes = 0;
            for (const auto& file : pending) {
                std::error_code ignored;
                const auto size = fs::file_size(file, ignored);
                if (!ignored) bytes += static_cast<long long>(size);
            }
            meter->expect(bytes);
        }
        report("Found " + std::to_string(total) + " image(s). Uploading " +
               std::to_string(pending.size()) + " with " + std::to_string(workers) +
               " parallel worker(s)...");

        const auto _process = [&](std::size_t index) {
            const fs::path& file = pending[index];
            return run_task(index, _relative_name(file, folder), cancel_check, [&] {
                _upload_one_file(file, event_code, email, assignment.photo_quality, sleeper,
                                 cancel_check, meter);
            });
        };

        WorkerPool<TaskResult> pool(workers);
        for (std::size_t i = 0; i < pending.size(); ++i) {
            pool.submit([&_process, i] { return _process(i); });
        }
        summary.cancelled = take_results(pool, cancel_check, [&](const TaskResult& result) {
            counted[result.index] = true;
            count(result.name, result.ok, result.error);
            if (result.ok)
                delivered.push_back({result.name, utf8_of(pending[result.index].filename())});
        });
    }

    summary.uploaded = uploaded;
    summary.failed = failed;
    std::vector<std::string> without_outcome;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (!counted[i]) without_outcome.push_back(_relative_name(pending[i], folder));
    }
    for (const auto& failure : account_for_every_photo(summary, without_outcome)) {
        report("FAIL — " + failure.filename + ": " + failure.error);
    }
    if (!summary.cancelled) check_delivery(summary, delivered, event_code, email);
    summary.elapsed_seconds = seconds_since(start);
    return summary;
}

}  // namespace kestrova::uploader
