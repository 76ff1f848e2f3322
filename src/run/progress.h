#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrova {

// Answers whether cancellation was requested; safe to call from any thread.
using CancelCheck = std::function<bool()>;

// What a counted progress line counts. A plain message counts nothing.
enum class ProgressStage {
    message,   // a message without a count ("Checking already-uploaded photos…")
    download,  // a Drive import's downloads: "[n/N] Downloaded name"
    upload,    // a folder upload's photos: "[n/N] OK — name (counts)"
    compress,  // the compressor's files: "[n/N] relative/path", sent before the file
    photo,     // one photo's step on its way, before its counted line (PhotoStep)
};

// Where one photo of a run is before its outcome. Only a retry is a log line; the other steps
// have no text and serve lists of the run's photos.
enum class PhotoStep {
    none,
    preparing,         // read, turned upright, fitted under the event's size cap
    sending,           // its bytes are on the way to the service
    retrying,          // an attempt failed for a passing reason; another starts after retry_seconds
    already_uploaded,  // skipped: the service has its name (sent_name); it gets no counted line
};

enum class ProgressOutcome {
    none,        // a plain message, or a compressor line (sent before its file's work)
    ok,          // the photo was sent, or the Drive file downloaded
    failed,      // the photo or download failed; error says why
    not_counted  // a failure outside the counted lines ("FAIL — name: error", no position)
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
};

// One step of a long run, as the engines report it. Front ends read the fields; text is the
// exact line the log, the status line and the command line's output show, made once from the
// fields by format_progress.
struct ProgressEvent {
    ProgressStage stage = ProgressStage::message;
    long long done = 0;   // the position of a counted line, 1-based
    long long total = 0;  // what its stage counts against
    ProgressOutcome outcome = ProgressOutcome::none;
    std::string name;                        // the photo or file the line is about
    std::string error;                       // a failure's message, unchanged
    std::optional<ProgressCounts> counts{};  // upload lines only
    std::string text;                        // the line itself; empty for a step without a line
    PhotoStep step = PhotoStep::none;        // photo stage only
    double retry_seconds = 0;                // a retry's pause
    std::string sent_name{};                 // the name the photo is sent under, when known
    long long bytes = 0;                     // bytes sent for an uploaded photo, when known
    // A hold's message only.
    NetworkNews network = NetworkNews::none;
};

// The line of an event, from its fields (a message's own text for a plain message).
std::string format_progress(const ProgressEvent& event);

// Events made with their text filled in.
ProgressEvent progress_message(std::string text);
ProgressEvent upload_line(long long done, long long total, bool ok, std::string name,
                          std::string error, ProgressCounts counts);
ProgressEvent download_line(long long done, long long total, bool ok, std::string name,
                            std::string error);
ProgressEvent compress_line(long long index, long long count, std::string relative_path);
// "FAIL — name: error": a failure reported outside the counted lines.
ProgressEvent failure_line(std::string name, std::string error);
// A photo's step without a line of its own (preparing, sending).
ProgressEvent photo_step(std::string name, PhotoStep step);
// A photo the run skips because the service has it, under the name it would be sent as.
ProgressEvent already_uploaded_step(std::string name, std::string sent_name);
// "Retrying name in 4 s: error".
ProgressEvent retry_line(std::string name, double seconds, std::string error);

// What the engines report to. Engines call it only from the thread that called them; a pool
// thread's steps travel through the run's StepQueue to that thread.
using ProgressSink = std::function<void(const ProgressEvent& event)>;

// One progress message of a long run, as text: the line of each event.
using ProgressCallback = std::function<void(const std::string& message)>;

// A sink that hands each event's text to a text callback (or to nothing when it is empty); an
// event without text (a photo step) is not passed on.
ProgressSink text_sink(ProgressCallback on_progress);

// The start of a progress line: "[{done}/{total}] ".
std::string progress_position(long long done, long long total);

}  // namespace kestrova
