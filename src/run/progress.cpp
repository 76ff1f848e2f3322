/*
 * Builds progress events and the line of text that goes with each. The builders fill in the typed
 * parts and then have format_progress derive the text from them, so set the parts first: later
 * changes do not update the text. Plain messages skip that step and carry their text as given.
 * text_sink reduces the events to strings for listeners that want only lines.
 */
#include "run/progress.h"

#include <utility>

namespace kestrova {

std::string progress_position(long long done, long long total) {
    return "[" + std::to_string(done) + "/" + std::to_string(total) + "] ";
}

namespace {

// A retry pause as the log says it: whole seconds, or tenths under ten.
std::string seconds_text(double seconds) {
    // From ten up, and for whole numbers, the pause is rounded to seconds: 4 gives "4 s" and 12.6
    // gives "13 s".
    if (seconds >= 10 || seconds == static_cast<double>(static_cast<long long>(seconds))) {
        return std::to_string(static_cast<long long>(seconds + 0.5)) + " s";
    }
    // Counts tenths, then sets a point before the last digit: 2.54 becomes 25, then "2.5 s". 9.96
    // rounds up to 100 and reads "10.0 s".
    std::string text = std::to_string(static_cast<long long>(seconds * 10 + 0.5));
    // Below one second there is a single digit, so a zero goes in front: 0.3 becomes "3", "03",
    // then "0.3 s".
    if (text.size() < 2) text.insert(0, "0");
    text.insert(text.size() - 1, ".");
    return text + " s";
}

}  // namespace

std::string format_progress(const ProgressEvent& event) {
    const PhotoState state = event.photo ? event.photo->state : PhotoState::waiting;
    // The conditional makes a temporary string in both cases, and the reference keeps it alive
    // until the function returns.
    const std::string& error = event.photo ? event.photo->error : std::string();
    const bool failed = state == PhotoState::failed || state == PhotoState::refused;
    // A count takes precedence over the photo's state, so a counted failure gets its position and
    // not the bare "FAIL" line further down.
    if (event.count) {
        const StageCount& count = *event.count;
        const std::string position = progress_position(count.done, count.total);
        switch (count.stage) {
            case ProgressStage::download:
                return position + (failed ? "FAIL download — " + event.name + ": " + error
                                          : "Downloaded " + event.name);
            case ProgressStage::upload: {
                const ProgressCounts counts = count.counts.value_or(ProgressCounts{});
                const std::string tail = " (" + std::to_string(counts.uploaded) + " uploaded, " +
                                         std::to_string(counts.failed) + " failed, " +
                                         std::to_string(counts.skipped) + " skipped)";
                // Any state but delivered reads as FAIL here. Delivered as 3 of 10 with counts 2,
                // 1 and 0, a.jpg gives "[3/10] OK — a.jpg (2 uploaded, 1 failed, 0 skipped)".
                return position +
                       (state == PhotoState::delivered ? "OK — " + event.name
                                                       : "FAIL — " + event.name + ": " + error) +
                       tail;
            }
            case ProgressStage::compress:
                return position + event.name;
        }
    }
    if (!event.photo) return event.text;
    if (state == PhotoState::retrying) {
        return "Retrying " + event.name + " in " + seconds_text(event.photo->retry_seconds) + ": " +
               error;
    }
    if (failed) return "FAIL — " + event.name + ": " + error;
    // Steps such as preparing, and uncounted outcomes such as already_there, have no line;
    // text_sink relies on this empty text.
    return {};
}

namespace {

ProgressEvent with_text(ProgressEvent event) {
    event.text = format_progress(event);
    return event;
}

ProgressEvent about(std::string name, std::optional<StageCount> count, PhotoNews news) {
    ProgressEvent event;
    event.name = std::move(name);
    event.count = std::move(count);
    event.photo = std::move(news);
    return with_text(std::move(event));
}

}  // namespace

ProgressEvent progress_message(std::string text) {
    ProgressEvent event;
    event.text = std::move(text);
    return event;
}

ProgressEvent upload_line(long long done, long long total, std::string name, PhotoNews outcome,
                          ProgressCounts counts) {
    return about(std::move(name), StageCount{ProgressStage::upload, done, total, counts},
                 std::move(outcome));
}

ProgressEvent download_line(long long done, long long total, std::string name, PhotoNews news) {
    return about(std::move(name), StageCount{ProgressStage::download, done, total},
                 std::move(news));
}

ProgressEvent compress_line(long long index, long long count, std::string relative_path) {
    // No photo part is set, so this event counts as neither a step nor an outcome.
    ProgressEvent event;
    event.name = std::move(relative_path);
    event.count = StageCount{ProgressStage::compress, index, count};
    return with_text(std::move(event));
}

ProgressEvent photo_outcome(std::string name, PhotoNews outcome) {
    return about(std::move(name), std::nullopt, std::move(outcome));
}

ProgressEvent photo_step(std::string name, PhotoState step) {
    return about(std::move(name), std::nullopt, PhotoNews{.state = step});
}

ProgressEvent retry_line(std::string name, double seconds, std::string error) {
    return about(
        std::move(name), std::nullopt,
        PhotoNews{
            .state = PhotoState::retrying, .error = std::move(error), .retry_seconds = seconds});
}

ProgressSink text_sink(ProgressCallback on_progress) {
    // An empty callback gives an empty sink, not a wrapper that would throw std::bad_function_call
    // when invoked.
    if (!on_progress) return {};
    return [on_progress = std::move(on_progress)](const ProgressEvent& event) {
        // Only photo news is dropped for lack of text; a plain message with empty text is still
        // passed on.
        if (event.photo && event.text.empty()) return;
        on_progress(event.text);
    };
}

}  // namespace kestrova
