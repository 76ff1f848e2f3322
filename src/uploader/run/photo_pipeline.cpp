#include "uploader/run/photo_pipeline.h"

#include <chrono>
#include <utility>

#include "files/file_io.h"
#include "files/photo_completeness.h"
#include "image/image.h"
#include "image/jpeg_header.h"
#include "image/library.h"
#include "platform/system.h"
#include "uploader/transfer/failure.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

// A camera's JPEG header (EXIF with its thumbnail, colour profile, tables) ends well before this.
constexpr std::size_t HEADER_BYTES = 256 * 1024;
// How often a waiting thread looks at the cancel check, which cannot wake it.
constexpr auto CANCEL_POLL = std::chrono::milliseconds(100);

}  // namespace

std::optional<FileStamp> stamp_of(const fs::path& path) {
    std::error_code error;
    FileStamp stamp;
    stamp.size = fs::file_size(path, error);
    if (error) return std::nullopt;
    stamp.modified = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return stamp;
}

bool needs_preparation(const fs::path& path, const std::string& photo_quality) {
    if (!image::library_available()) return false;  // nothing would change it
    try {
        const auto cap = image::cap_for_key(QUALITY_LIMIT_BYTES, photo_quality);
        if (cap && static_cast<long long>(fs::file_size(path)) > *cap) return true;
        const std::string head = read_file_head(path, HEADER_BYTES);
        // Another type under its cap goes as it is; its sender still turns the rare one that
        // carries an orientation.
        if (!image::looks_like_jpeg(head)) return false;
        const auto orientation = image::jpeg_orientation_from_head(head);
        return !orientation || *orientation != 1;
    } catch (const std::exception&) {
        return true;
    }
}

ReadyPhoto read_and_prepare(const fs::path& path, const std::string& photo_quality,
                            std::string& buffer) {
    ReadyPhoto ready;
    ready.stamp = stamp_of(path);
    ready.prepared = run_file_step([&] {
        read_whole_file(path, buffer);
        // A photo cut short would be stored as it stands and then skipped as delivered for ever.
        if (!is_whole_photo(buffer)) throw TransferFailure(FailureKind::file, INCOMPLETE_PHOTO);
        return prepare_from_buffer(buffer, photo_quality);
    });
    return ready;
}

PhotoPipeline::PhotoPipeline(std::vector<Photo> photos, const Delivery& delivery, int preparers,
                             QueueBound bound)
    : delivery_(delivery), bound_(bound) {
    entries_.reserve(photos.size());
    for (auto& photo : photos) entries_.push_back(Entry{std::move(photo)});
    const int count = std::min<int>(std::max(preparers, 1), static_cast<int>(entries_.size()));
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        {
            std::lock_guard lock(mutex_);
            ++running_preparers_;
        }
        try {
            threads_.emplace_back([this] { prepare_photos(); });
        } catch (const std::exception&) {
            // Without a preparation thread the senders prepare their photos themselves.
            std::lock_guard lock(mutex_);
            --running_preparers_;
            break;
        }
    }
}

PhotoPipeline::~PhotoPipeline() {
    stop();
}

void PhotoPipeline::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.slot == Slot::ready && entry.queued) entry.ready = {};
    }
    waiting_photos_ = 0;
    waiting_bytes_ = 0;
    update_meter();
}

bool PhotoPipeline::has_room() const {
    return waiting_photos_ == 0 ||
           (waiting_photos_ < bound_.photos && waiting_bytes_ < bound_.bytes);
}

bool PhotoPipeline::fits(long long bytes) const {
    return waiting_photos_ == 0 ||
           (waiting_photos_ + 1 <= bound_.photos && waiting_bytes_ + bytes <= bound_.bytes);
}

void PhotoPipeline::update_meter() {
    if (delivery_.preparation == nullptr) return;
    delivery_.preparation->change([&](PreparationState& state) {
        state.prepared = prepared_;
        state.waiting_photos = waiting_photos_;
        state.waiting_bytes = waiting_bytes_;
        state.preparers_held = held_;
    });
}

// Photos are claimed strictly in order: a photo a sender is looking at holds the preparation
// threads back until it is known whether it needs them, so that everything prepared or held
// always comes before every photo still untouched, and the senders, which also go in order, can
// always drain it.
std::optional<std::size_t> PhotoPipeline::claim(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (stopping_ || cancelled()) return std::nullopt;
        while (next_ < entries_.size() && entries_[next_].slot != Slot::untouched &&
               entries_[next_].slot != Slot::looking) {
            ++next_;
        }
        if (next_ == entries_.size()) return std::nullopt;
        Entry& entry = entries_[next_];
        // A photo a sender already waits for goes ahead whatever waits: it leaves at once.
        if (entry.slot == Slot::untouched && (has_room() || entry.sender_waiting)) {
            entry.slot = entry.looked_at ? Slot::preparing : Slot::sizing;
            return next_;
        }
        const bool full = entry.slot == Slot::untouched;
        if (full) {
            ++held_;
            update_meter();
        }
        changed_.wait_for(lock, CANCEL_POLL);
        if (full) {
            --held_;
            update_meter();
        }
    }
}

void PhotoPipeline::prepare_photos() {
    platform::lower_thread_priority();
    const std::string& quality = delivery_.assignment.photo_quality;
    std::string buffer;
    std::unique_lock lock(mutex_);
    for (;;) {
        const std::optional<std::size_t> index = claim(lock);
        if (!index) break;
        Entry& entry = entries_[*index];
        const Photo photo = entry.photo;
        bool needs = entry.needs_preparation;
        if (!entry.looked_at) {
            lock.unlock();
            needs = needs_preparation(photo.path, quality);
            lock.lock();
            if (entry.slot == Slot::taken) continue;  // its sender looked too and took it
            entry.looked_at = true;
            entry.needs_preparation = needs;
            if (!needs) {
                // Ready at once: its sender must not wait for this thread to be scheduled again.
                entry.ready.as_is = true;
                entry.slot = Slot::ready;
                changed_.notify_all();
                continue;
            }
            entry.slot = Slot::preparing;
            changed_.notify_all();  // a sender looking as well waits from now on
        }
        lock.unlock();

        ReadyPhoto ready;
        long long bytes = 0;
        delivery_.tell(photo_step(photo.shown, PhotoState::preparing));
        try {
            ready = read_and_prepare(photo.path, quality, buffer);
            bytes = static_cast<long long>(ready.prepared->bytes.size());
        } catch (...) {
            ready.failure = std::current_exception();
        }

        lock.lock();
        ++prepared_;
        bool counted_held = false;
        // A photo its sender already waits for is handed over, not left waiting.
        while (!stopping_ && !cancelled() && !entry.sender_waiting && !fits(bytes)) {
            if (!counted_held) ++held_;
            counted_held = true;
            update_meter();
            changed_.wait_for(lock, CANCEL_POLL);
        }
        if (counted_held) --held_;
        if (stopping_ || cancelled()) {
            update_meter();
            break;  // its sender, if any, sees the cancellation
        }
        if (!entry.sender_waiting) {
            entry.queued = true;
            entry.bytes = bytes;
            ++waiting_photos_;
            waiting_bytes_ += bytes;
        }
        entry.ready = std::move(ready);
        entry.slot = Slot::ready;
        update_meter();
        changed_.notify_all();
    }
    --running_preparers_;
    changed_.notify_all();
}

ReadyPhoto PhotoPipeline::take(std::size_t index) {
    const std::string& quality = delivery_.assignment.photo_quality;
    std::unique_lock lock(mutex_);
    Entry& entry = entries_[index];
    for (;;) {
        if (entry.slot == Slot::ready) {
            entry.slot = Slot::taken;
            if (entry.queued) {
                entry.queued = false;
                --waiting_photos_;
                waiting_bytes_ -= entry.bytes;
            }
            update_meter();
            changed_.notify_all();
            return std::move(entry.ready);
        }
        if (cancelled()) throw TransferFailure(FailureKind::cancelled, "Cancelled");
        // No preparation thread has come this far, or one is only looking at the photo: the
        // sender looks itself, so a photo that needs no preparation goes at once.
        if (!entry.looked_at && !entry.sender_looked &&
            (entry.slot == Slot::untouched || entry.slot == Slot::sizing)) {
            entry.sender_looked = true;
            const bool mine = entry.slot == Slot::untouched;
            if (mine) entry.slot = Slot::looking;
            lock.unlock();
            const bool needs = needs_preparation(entry.photo.path, quality);
            lock.lock();
            if (mine) {
                entry.looked_at = true;
                entry.needs_preparation = needs;
            }
            if (!needs && (entry.slot == Slot::looking || entry.slot == Slot::sizing)) {
                entry.slot = Slot::taken;  // a preparation thread still looking lets it go
                changed_.notify_all();
                ReadyPhoto ready;
                ready.as_is = true;
                return ready;
            }
            if (mine) {
                entry.slot = Slot::untouched;  // for the next free preparation thread
                changed_.notify_all();
            }
            continue;
        }
        if (entry.slot == Slot::untouched && running_preparers_ == 0) {
            // No preparation thread is left to come: the sender prepares the photo itself.
            entry.slot = Slot::taken;
            changed_.notify_all();
            return ReadyPhoto{};
        }
        if (!entry.sender_waiting) {
            entry.sender_waiting = true;
            changed_.notify_all();
        }
        changed_.wait_for(lock, CANCEL_POLL);
    }
}

}  // namespace kestrova::uploader
