#pragma once

#include <functional>
#include <optional>
#include <string>

#include "run/photo_state.h"

namespace kestrova {

// Answers whether cancellation was requested; safe to call from any thread.
using CancelCheck = std::function<bool()>;

// What a counted progress line counts.
enum class ProgressStage {
    download,  // a Drive import's downloads: "[n/N] Downloaded name"
    upload,    // a run's photos: "[n/N] OK — name (counts)"
    compress,  // the compressor's files: "[n/N] relative/path", sent before the file
};

// What a network hold's message says, for the front ends that show the run's state in words; none
// on every other event.
enum class NetworkNews {
    none,
    waiting,     // the network does not answer: the run holds until it is back
    login_page,  // a Wi-Fi login page stands in the way: the run holds until it is signed in
    back,        // the network is back: the run goes on
    gave_up,     // the network did not come back in time: the photos still to send fail
};

// The running counts an upload line ends with.
struct ProgressCounts {
    long long uploaded = 0;
    long long failed = 0;
    long long skipped = 0;
    bool operator==(const ProgressCounts&) const = default;
};

// A counted line's place among its stage's lines.
struct StageCount {
    ProgressStage stage = ProgressStage::upload;
    long long done = 0;                      // 1-based
    long long total = 0;                     // what the stage counts against
    std::optional<ProgressCounts> counts{};  // upload lines only
};

// A photo's step on its way (a state that is not an outcome) or its outcome.
struct PhotoNews {
    PhotoState state = PhotoState::waiting;
    FailureKind kind = FailureKind::other;  // failed (and not_sent): what stopped it
    std::string error{};       // failed, refused, not_sent: why; retrying: the attempt's failure
    double retry_seconds = 0;  // retrying: the pause before the next attempt
    std::string sent_name{};   // the name it is (or would be) sent under, when known
    long long bytes = 0;       // delivered: the bytes the service received, when known
    // delivered: what preparation did to the photo ("turned upright", "reduced to 1.8 MB (from
    // 15.3 MB)"); empty when it went as it was.
    std::string note{};
};

// One step of a long run, as the engines report it. Four kinds, by what is set: a message (text
// alone), a stage's count (count: a counted line), a photo's step and a photo's outcome (photo,
// by is_outcome of its state; a counted line's photo has its count too). Front ends read the
// typed parts; text is the exact line the log, the status line and the command line's output
// show, made once from the parts by format_progress; empty for news without a line.
struct ProgressEvent {
    std::string text;
    std::string name;  // the photo or file it is about
    std::optional<StageCount> count{};
    std::optional<PhotoNews> photo{};
    NetworkNews network = NetworkNews::none;  // a hold's message only

    bool is_photo_outcome() const { return photo && is_outcome(photo->state); }
    bool is_photo_step() const { return photo && !is_outcome(photo->state); }
};

// The line of an event, from its parts (a message's own text for a plain message).
std::string format_progress(const ProgressEvent& event);

// Events made with their text filled in.
ProgressEvent progress_message(std::string text);
// A photo's counted outcome: "[n/N] OK — name (counts)" when delivered, else "[n/N] FAIL — …".
ProgressEvent upload_line(long long done, long long total, std::string name, PhotoNews outcome,
                          ProgressCounts counts);
// A Drive download's counted line: the photo waits on this PC for the upload stage, or failed.
ProgressEvent download_line(long long done, long long total, std::string name, PhotoNews news);
ProgressEvent compress_line(long long index, long long count, std::string relative_path);
// A photo's outcome outside the counted lines: "FAIL — name: error" when it failed or was
// refused; no line for the others (already there, not sent).
ProgressEvent photo_outcome(std::string name, PhotoNews outcome);
// A photo's step without a line of its own (preparing, sending).
ProgressEvent photo_step(std::string name, PhotoState step);
// "Retrying name in 4 s: error".
ProgressEvent retry_line(std::string name, double seconds, std::string error);

// What the engines report to. Engines call it only from the thread that called them; a pool
// thread's steps travel through the run's StepQueue to that thread.
using ProgressSink = std::function<void(const ProgressEvent& event)>;

// One progress message of a long run, as text: the line of each event.
using ProgressCallback = std::function<void(const std::string& message)>;

// A sink that hands each event's text to a text callback; an event without text (a photo's
// step or an outcome without a line) is not passed on.
ProgressSink text_sink(ProgressCallback on_progress);

// The start of a progress line: "[{done}/{total}] ".
std::string progress_position(long long done, long long total);

}  // namespace kestrova
