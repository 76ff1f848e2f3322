#include "uploader/drive_import.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "files/file_io.h"
#include "uploader/download_folder.h"
#include "uploader/drive_paths.h"
#include "uploader/event_service.h"
#include "uploader/folder_upload.h"
#include "uploader/name_clashes.h"
#include "uploader/pooled_run.h"
#include "uploader/thread_client.h"
#include "text/utf8_path.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

constexpr long long UNKNOWN_SIZE_BYTES = 5242880;
constexpr std::size_t MAX_DOWNLOAD_WORKERS = 4;

// The last component of a relative name: the name its file has on this computer and on the
// service.
std::string_view local_file_name(std::string_view relative_name) {
    const std::size_t cut = relative_name.find_last_of('/');
    return cut == std::string_view::npos ? relative_name : relative_name.substr(cut + 1);
}

bool is_photo_type(const std::string& relative_name) {
    return has_image_extension(path_from_utf8(local_file_name(relative_name)));
}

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
                                  const std::string& event_code, const std::string& email,
                                  const Sleeper& sleeper, const CancelCheck& cancel_check,
                                  TransferMeter* meter) {
    TransferShare share(meter, entry.size > 0 ? entry.size : UNKNOWN_SIZE_BYTES);
    if (!entry.problem.empty()) throw std::runtime_error(entry.problem);
    const double timeout = _timeout_for_size(entry.size > 0 ? entry.size : UNKNOWN_SIZE_BYTES);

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
            const std::string bytes =
                send_drive_file_request(_client(timeout), event_code, email, entry.file_id,
                                        relative_name, drive_file_answer_limit(entry.size), &share);
            write_file_atomically(local_path, bytes, {.rename = {}, .pause = sleeper});
        },
        sleeper, cancel_check);
    return local_path;
}

std::string _local_name_key(const std::string& relative_name) {
    return photo_name_key(local_file_name(relative_name));
}

std::vector<NameClash> _same_name_entries(const std::vector<DriveEntry>& images) {
    std::vector<std::size_t> photos;  // entries of a type the folder upload takes
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string relative_name = images[i].request_path();
        // Entries refused for their type or name never reach the service.
        if (!is_photo_type(relative_name) || windows_name_problem(relative_name)) continue;
        photos.push_back(i);
        keys.push_back(_local_name_key(relative_name));
    }
    std::vector<NameClash> clashes = find_name_clashes(keys);
    for (auto& clash : clashes) clash = {photos[clash.index], photos[clash.first]};
    return clashes;
}

// The import's stages, all on the calling thread except the downloads:
//   check types and names -> skip -> (nothing pending) | download in a pool of at most 4 -> close
//   the pool -> (cancelled | nothing downloaded) | upload the downloaded files -> merge -> every
//   entry accounted for.
// Entries that could never be delivered (a type the folder upload does not take, a local name that
// an earlier entry already has) fail before anything is downloaded, and before the
// already-uploaded check so that a later run still reports them.
// The download folder lives from the first download to the end of the import and is removed on
// every way out, before the merge.
std::vector<std::optional<Refusal>> _entry_refusals(const std::vector<DriveEntry>& images) {
    using Kind = Refusal::Kind;
    std::vector<std::optional<Refusal>> refused(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string relative_name = images[i].request_path();
        if (!is_photo_type(relative_name)) {
            refused[i] = Refusal{Kind::not_photo_type, "not a photo type this program uploads"};
        } else if (auto problem = windows_name_problem(relative_name)) {
            refused[i] = Refusal{Kind::windows_name, std::move(*problem)};
        }
    }
    for (const auto& clash : _same_name_entries(images)) {
        if (!refused[clash.index]) {
            refused[clash.index] =
                Refusal{Kind::same_name, same_name_error(images[clash.first].shown_name())};
        }
    }
    // What is left must land on distinct files on every disk.
    std::vector<std::size_t> going_on;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (refused[i]) continue;
        going_on.push_back(i);
        keys.push_back(local_path_key(images[i].request_path()));
    }
    for (const auto& clash : find_name_clashes(keys)) {
        refused[going_on[clash.index]] =
            Refusal{Kind::same_local_file,
                    same_local_file_error(images[going_on[clash.first]].shown_name())};
    }
    return refused;
}

std::vector<std::optional<std::string>> _refused_entries(const std::vector<DriveEntry>& images) {
    std::vector<std::optional<std::string>> messages;
    messages.reserve(images.size());
    for (auto& refusal : _entry_refusals(images)) {
        messages.push_back(refusal ? std::optional(std::move(refusal->message)) : std::nullopt);
    }
    return messages;
}

bool _entry_already_uploaded(const DriveEntry& entry, const std::set<std::string>& already_uploaded,
                             Platform platform) {
    const std::string& relative_path = entry.relative_path;
    const std::size_t cut = relative_path.find_last_of(platform == Platform::windows ? "/\\" : "/");
    const std::string base_name =
        cut == std::string::npos ? relative_path : relative_path.substr(cut + 1);
    // An empty name is no name: it must not make every entry without a path look uploaded.
    return !relative_path.empty() && (already_uploaded.contains(photo_name_key(relative_path)) ||
                                      already_uploaded.contains(photo_name_key(base_name)));
}

UploadSummary upload_drive_images(const std::vector<DriveEntry>& images,
                                  const std::string& event_code, const std::string& email,
                                  const Assignment& assignment, const std::string& folder_name,
                                  const ProgressCallback& on_progress,
                                  const CancelCheck& cancel_check, const Sleeper& sleeper,
                                  TransferMeter* meter) {
    const auto start = std::chrono::steady_clock::now();
    const auto report = [&](const std::string& message) {
        if (on_progress) on_progress(message);
    };
    const auto cancel_requested = [&] { return cancel_check && cancel_check(); };

    const long long total = static_cast<long long>(images.size());

    UploadSummary summary =
        start_summary(assignment, "Google Drive \"" + folder_name + "\"", total);

    if (total == 0) {
        report("No image files found in that Google Drive folder.");
        summary.elapsed_seconds = seconds_since(start);
        return summary;
    }

    report("Checking already-uploaded photos (skip duplicates on retry)...");
    const std::vector<std::optional<std::string>> refused = _refused_entries(images);

    const std::set<std::string> already_uploaded =
        names_already_uploaded(event_code, email, assignment);
    std::vector<const DriveEntry*> pending;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (refused[i]) continue;
        const DriveEntry& entry = images[i];
        if (_entry_already_uploaded(entry, already_uploaded)) {
            ++summary.skipped;
        } else {
            pending.push_back(&entry);
        }
    }
    report_skipped(summary.skipped, pending.size(), on_progress);
    const auto fail = [&](const std::string& name, const std::string& error) {
        ++summary.failed;
        summary.failures.push_back({name, error.empty() ? "Failed" : error});
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!refused[i]) continue;
        fail(images[i].shown_name(), *refused[i]);
        report("FAIL — " + images[i].shown_name() + ": " + *refused[i]);
    }
    if (pending.empty()) {
        // With refused entries, not everything was already uploaded: their FAIL lines said so.
        if (summary.failed == 0) {
            report("Nothing new to import — all selected Drive files were already uploaded.");
        }
        summary.elapsed_seconds = seconds_since(start);
        return summary;
    }

    const std::size_t to_download = pending.size();
    const std::size_t download_workers = std::min(MAX_DOWNLOAD_WORKERS, to_download);
    report("Downloading " + std::to_string(to_download) + " Google Drive photo(s) to this PC (" +
           std::to_string(download_workers) + " at a time), then uploading like a local folder…");

    TemporaryFolder download_folder(DOWNLOAD_FOLDER_PREFIX);
    const fs::path dest_root = download_folder.path();
    // Until the files are here, the upload stage is planned at the size of the downloads.
    long long download_bytes = 0;
    for (const DriveEntry* entry : pending) {
        download_bytes += entry->size > 0 ? entry->size : UNKNOWN_SIZE_BYTES;
    }
    if (meter != nullptr) meter->expect(2 * download_bytes);

    const auto _download = [&](std::size_t index) {
        const DriveEntry& entry = *pending[index];
        return run_task(index, entry.shown_name(), cancel_check, [&] {
            _download_one_drive_file(entry, dest_root, event_code, email, sleeper, cancel_check,
                                     meter);
        });
    };

    std::size_t downloaded = 0;
    std::vector<bool> counted(to_download);
    std::vector<bool> arrived(to_download);
    WorkerPool<TaskResult> pool(static_cast<int>(download_workers));
    for (std::size_t i = 0; i < to_download; ++i) {
        pool.submit([&_download, i] { return _download(i); });
    }
    summary.cancelled = take_results(pool, cancel_check, [&](const TaskResult& result) {
        ++downloaded;
        counted[result.index] = true;
        arrived[result.index] = result.ok;
        const std::string position = progress_position(static_cast<long long>(downloaded),
                                                       static_cast<long long>(to_download));
        if (result.ok) {
            report(position + "Downloaded " + result.name);
        } else {
            fail(result.name, result.error);
            report(position + "FAIL download — " + result.name + ": " + result.error);
        }
    });

    if (cancel_requested()) {
        summary.cancelled = true;
        summary.elapsed_seconds = seconds_since(start);
        return summary;  // the guard removes the download folder
    }

    // Each entry that arrived goes on to the upload as exactly one of the listed files; one that
    // is not listed (or whose download was never counted) would otherwise leave no trace.
    const std::vector<fs::path> local_files = collect_image_files(dest_root);
    std::set<fs::path> listed;
    for (const auto& file : local_files) listed.insert(file.lexically_normal());
    std::vector<std::string> without_outcome;
    for (std::size_t i = 0; i < to_download; ++i) {
        const DriveEntry& entry = *pending[i];
        const fs::path local_path =
            (dest_root / path_from_utf8(entry.request_path())).lexically_normal();
        if (!counted[i] || (arrived[i] && !listed.contains(local_path))) {
            without_outcome.push_back(entry.shown_name());
        }
    }
    const auto finish = [&] {
        for (const auto& failure : account_for_every_photo(summary, without_outcome)) {
            report("FAIL — " + failure.filename + ": " + failure.error);
        }
        summary.elapsed_seconds = seconds_since(start);
        return summary;
    };

    if (local_files.empty()) {
        report("No photos were downloaded from Google Drive.");
        return finish();
    }

    report("Download complete (" + std::to_string(local_files.size()) +
           " file(s) on this PC). Starting the normal fast upload…");
    if (meter != nullptr) meter->expect(-download_bytes);  // the upload plans its real sizes
    const UploadSummary upload =
        _upload_listed(dest_root, local_files, event_code, email, assignment, on_progress,
                       cancel_check, sleeper, meter);
    download_folder.remove();

    summary.uploaded = upload.uploaded;
    summary.failed += upload.failed;
    summary.skipped += upload.skipped;
    summary.cancelled = summary.cancelled || upload.cancelled;
    summary.delivery_note = upload.delivery_note;
    summary.failures.insert(summary.failures.end(), upload.failures.begin(), upload.failures.end());
    return finish();
}

}  // namespace kestrova::uploader
