#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "uploader/prepare/photo_preparation.h"
#include "uploader/run/delivery.h"

namespace kestrova::uploader {

// A file as it was when it was read: a retry sends what was prepared from it only while the file
// is still so.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const FileStamp&) const = default;
};
// No value when the file cannot be examined.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// What a sender gets for one photo.
struct ReadyPhoto {
    // No value: the sender reads the file itself (it needs no preparation, or its preparation
    // failed and is tried again by the sender's next attempt).
    std::optional<PreparedPhoto> prepared{};
    std::optional<FileStamp> stamp{};  // the file as prepared was read from it
    std::exception_ptr failure{};      // the preparation's failure, the first attempt's error
    bool as_is = false;                // looked at: it goes as the file is, unprepared
};

// How many prepared photos may wait for a sender: up to `photos` of them while their bytes stay
// within `bytes`; one may always wait, however large. Waiting photos are memory the link is not
// yet using: a few keep the senders busy, more only raise the run's peak.
struct QueueBound {
    std::size_t photos = 4;
    long long bytes = 64LL << 20;
};

// The preparation side of a run: threads at a lower priority than the window read and prepare
// the run's photos in order, ahead of the senders, into a bounded set of prepared photos waiting.
// A photo that needs no preparation is only looked at (its size and header): its sender reads
// and sends it, so it costs no memory while it waits and never waits for a preparation thread.
// Senders take each photo once, from any thread, in about the order of the list.
class PhotoPipeline {
  public:
    struct Photo {
        std::filesystem::path path;
        std::string shown;  // the name its steps are told under
    };

    PhotoPipeline(std::vector<Photo> photos, const Delivery& delivery, int preparers,
                  QueueBound bound = {});
    ~PhotoPipeline();
    PhotoPipeline(const PhotoPipeline&) = delete;
    PhotoPipeline& operator=(const PhotoPipeline&) = delete;

    // The photo at index, once it is ready; throws a TransferFailure of kind cancelled when the
    // run is cancelled before it is ready, so a photo that no transfer had started is not sent.
    ReadyPhoto take(std::size_t index);

    // Ends the preparation: no photo is started any more, what waits is dropped, and the threads
    // are gone when it returns.
    void stop();

  private:
    // untouched: no thread has it; looking: its sender looks whether it needs preparation (the
    // preparation threads wait at it, to keep their order); sizing: a preparation thread looks;
    // preparing: one prepares it; ready: it waits for its sender; taken: its sender has it.
    enum class Slot { untouched, looking, sizing, preparing, ready, taken };
    struct Entry {
        Photo photo;
        Slot slot = Slot::untouched;
        bool needs_preparation = false;  // known once looked at
        bool looked_at = false;
        bool sender_looked = false;  // its sender looked once and waits for what it found
        bool sender_waiting = false;
        bool queued = false;  // prepared and counted among those waiting
        ReadyPhoto ready{};
        long long bytes = 0;  // prepared bytes while it waits
    };

    void prepare_photos();
    std::optional<std::size_t> claim(std::unique_lock<std::mutex>& lock);
    bool has_room() const;
    bool fits(long long bytes) const;
    void update_meter();
    bool cancelled() const { return delivery_.cancelled(); }

    const Delivery& delivery_;
    const QueueBound bound_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    std::size_t next_ = 0;  // the first entry no preparation thread has passed yet
    std::size_t waiting_photos_ = 0;
    long long waiting_bytes_ = 0;
    long long prepared_ = 0;
    int held_ = 0;
    int running_preparers_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Whether the file goes to the preparation threads: it is over the cap of photo_quality, or a
// JPEG not known from its first bytes to be upright. Any other type under its cap goes to its
// sender as it is. Reads the file's size and header only; a file that cannot be read counts as
// needing preparation, whose own read then reports the failure.
bool needs_preparation(const std::filesystem::path& path, const std::string& photo_quality);

// Reads the file into buffer (reusing its memory) and prepares it, the stamp taken before the
// read; the bytes leave buffer only when they go as they were read. Throws a TransferFailure of
// kind file when the file cannot be read or prepared.
ReadyPhoto read_and_prepare(const std::filesystem::path& path, const std::string& photo_quality,
                            std::string& buffer);

}  // namespace kestrova::uploader
