/*
 * Builds the events a long run reports and the one text line each of them stands for. The maker
 * functions fill in the fields first and then pass the event through with_text, which stores what
 * format_progress makes of them; a plain message brings its own text. text_sink lets a callback
 * that knows only text receive these events.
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
    // Whole values and anything from ten up lose their fraction: 4.0 gives "4 s" and 12.5 rounds
    // to "13 s".
    if (seconds >= 10 || seconds == static_cast<double>(static_cast<long long>(seconds))) {
        return std::to_string(static_cast<long long>(seconds + 0.5)) + " s";
    }
    // The pause is counted in rounded tenths and the point put before the last digit: 2.34 becomes
    // 23, then "2.3 s".
    std::string text = std::to_string(static_cast<long long>(seconds * 10 + 0.5));
    // Under one second there is a single digit, so 0.5 goes from "5" to "05" and then "0.5 s".
    if (text.size() < 2) text.insert(0, "0");
    text.insert(text.size() - 1, ".");
    return text + " s";
}

}  // namespace

// Chooses the wording by stage, and within a stage by outcome or step. Position, done and total
// are used as given, with no check that done stays within total.
std::string format_progress(const ProgressEvent& event) {
    const std::string position = progress_position(event.done, event.total);
    const bool ok = event.outcome == ProgressOutcome::ok;
    switch (event.stage) {
        case ProgressStage::message:
            // failure_line leaves the stage at message, so the outcome alone tells its failure
            // from a plain message.
            if (event.outcome == ProgressOutcome::not_counted) {
                return "FAIL — " + event.name + ": " + event.error;
            }
            return event.text;
        case ProgressStage::download:
            return position + (ok ? "Downloaded " + event.name
                                  : "FAIL download — " + event.name + ": " + event.error);
        case ProgressStage::upload: {
            // An upload event without counts is shown with zeros rather than without its tail.
            const ProgressCounts counts = event.counts.value_or(ProgressCounts{});
            const std::string tail = " (" + std::to_string(counts.uploaded) + " uploaded, " +
                                     std::to_string(counts.failed) + " failed, " +
                                     std::to_string(counts.skipped) + " skipped)";
            // With done 3, total 10 and counts 2, 1, 0, a success reads "[3/10] OK — a.jpg (2
            // uploaded, 1 failed, 0 skipped)".
            return position +
                   (ok ? "OK — " + event.name : "FAIL — " + event.name + ": " + event.error) + tail;
        }
        case ProgressStage::compress:
            return position + event.name;
        case ProgressStage::photo:
            // The empty text is what text_sink recognises a silent step by.
            if (event.step != PhotoStep::retrying) return {};
            return "Retrying " + event.name + " in " + seconds_text(event.retry_seconds) + ": " +
                   event.error;
    }
    // Reached only by a stage value outside the enumerators, since each case returns.
    return event.text;
}

namespace {

// Call this last: the text is a snapshot, and fields changed afterwards do not alter it.
ProgressEvent with_text(ProgressEvent event) {
    event.text = format_progress(event);
    return event;
}

// A counted line's fields; its text is made by with_text once the caller has added the rest.
ProgressEvent counted(ProgressStage stage, long long done, long long total, bool ok,
                      std::string name, std::string error) {
    ProgressEvent event;
    event.stage = stage;
    event.done = done;
    event.total = total;
    // Counted lines are either ok or failed; none and not_counted never come from here.
    event.outcome = ok ? ProgressOutcome::ok : ProgressOutcome::failed;
    event.name = std::move(name);
    event.error = std::move(error);
    return event;
}

}  // namespace

ProgressEvent progress_message(std::string text) {
    ProgressEvent event;
    event.text = std::move(text);
    return event;
}

ProgressEvent upload_line(long long done, long long total, bool ok, std::string name,
                          std::string error, ProgressCounts counts) {
    ProgressEvent event =
        counted(ProgressStage::upload, done, total, ok, std::move(name), std::move(error));
    // The counts must be in place before with_text, or the line would end in zeros.
    event.counts = counts;
    return with_text(std::move(event));
}

ProgressEvent download_line(long long done, long long total, bool ok, std::string name,
                            std::string error) {
    return with_text(
        counted(ProgressStage::download, done, total, ok, std::move(name), std::move(error)));
}

ProgressEvent compress_line(long long index, long long count, std::string relative_path) {
    ProgressEvent event;
    // The outcome stays none, because the line goes out before the file's work has a result.
    event.stage = ProgressStage::compress;
    event.done = index;
    event.total = count;
    event.name = std::move(relative_path);
    return with_text(std::move(event));
}

ProgressEvent failure_line(std::string name, std::string error) {
    ProgressEvent event;
    // Position and total stay 0 and are not shown for this outcome.
    event.outcome = ProgressOutcome::not_counted;
    event.name = std::move(name);
    event.error = std::move(error);
    return with_text(std::move(event));
}

ProgressEvent photo_step(std::string name, PhotoStep step) {
    ProgressEvent event;
    event.stage = ProgressStage::photo;
    event.step = step;
    event.name = std::move(name);
    return with_text(std::move(event));
}

ProgressEvent already_uploaded_step(std::string name, std::string sent_name) {
    ProgressEvent event = photo_step(std::move(name), PhotoStep::already_uploaded);
    // Setting this after the text was made is harmless, as this step has no text and
    // format_progress does not read sent_name.
    event.sent_name = std::move(sent_name);
    return event;
}

ProgressEvent retry_line(std::string name, double seconds, std::string error) {
    ProgressEvent event;
    event.stage = ProgressStage::photo;
    event.step = PhotoStep::retrying;
    // The pause is kept unrounded here; only the text rounds it.
    event.retry_seconds = seconds;
    event.name = std::move(name);
    event.error = std::move(error);
    return with_text(std::move(event));
}

ProgressSink text_sink(ProgressCallback on_progress) {
    // No callback gives an empty sink, which the caller must test before calling, as an empty
    // std::function throws.
    if (!on_progress) return {};
    return [on_progress = std::move(on_progress)](const ProgressEvent& event) {
        // Only photo steps are dropped for having no text; a plain message with empty text still
        // reaches the callback.
        if (event.stage == ProgressStage::photo && event.text.empty()) return;
        on_progress(event.text);
    };
}

}  // namespace kestrova
