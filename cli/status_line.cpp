/*
 * Turns a snapshot of a run's progress into one line of text that fits the terminal, and works out
 * the transfer rate from a byte counter's readings. RecentRate collects the readings and gives
 * bytes per second, which a caller can put into RunProgress. format_status_line then joins bar,
 * counts, bytes, rate, time left and message, and cuts the result to the width. Parts that cannot
 * be known yet are left out. The formatting functions keep no state; RecentRate holds its window
 * of readings between calls.
 */
#include "status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text/byte_sizes.h"
#include "text/unicode_text.h"

namespace kestrova::cli {

namespace {

constexpr int BAR_CELLS = 20;
constexpr double MIN_RATE_SECONDS = 1.0;
constexpr auto RATE_WINDOW = std::chrono::seconds(10);

std::string bar(const RunProgress& progress) {
    const double share = progress.total > 0
                             ? std::clamp(double(progress.done) / double(progress.total), 0.0, 1.0)
                             : 0.0;
    // The cast rounds down, so the bar does not look full too early: 39 of 40 gives 19.5 and fills
    // 19 cells.
    const int filled = static_cast<int>(share * BAR_CELLS);
    return "[" + std::string(filled, '#') + std::string(BAR_CELLS - filled, '-') + "]";
}

// Files already counted when the total was first seen are taken off, or skipped files would
// inflate the rate. With 30 done, 10 of them at the start, and 10 seconds gone, it gives 2 per
// second. Zero means not known.
double files_per_second(const RunProgress& progress) {
    const long long done_here = progress.done - progress.done_at_start;
    // A rate from the first moments of a stage says nothing yet.
    if (done_here <= 0 || progress.seconds < MIN_RATE_SECONDS) return 0;
    return double(done_here) / progress.seconds;
}

// The first `columns` characters of text (characters, not bytes).
std::string fit(const std::string& text, int columns) {
    if (columns <= 0) return "";
    return uploader::first_characters(text, static_cast<std::size_t>(columns));
}

// Counts code points by stepping over the byte length of each, so a two-byte letter counts once.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        i += uploader::next_code_point(text, i).length;
    }
    return count;
}

std::optional<std::string> rate_text(const RunProgress& progress) {
    char text[32];
    if (progress.bytes_per_second) {
        const double rate = *progress.bytes_per_second / MB;
        // "0.0 MB/s" would only say that nothing moved lately; the time left says as much.
        if (rate < 0.05) return std::nullopt;
        std::snprintf(text, sizeof text, "%.1f MB/s", rate);
    } else {
        const double rate = files_per_second(progress);
        if (rate <= 0) return std::nullopt;
        std::snprintf(text, sizeof text, "%.1f files/s", rate);
    }
    return text;
}

}  // namespace

// Readings must arrive in time order. With readings at 0, 5 and 12 s the one at 0 stays, as 5 is
// later than 12 - 10; a reading at 16 s drops it, because 5 is now before the window.
void RecentRate::add(Clock::time_point at, long long moved) {
    readings_.push_back({at, moved});
    // Keep the last reading from before the window too, so the rate spans the whole window.
    while (readings_.size() >= 2 && readings_[1].at <= at - RATE_WINDOW) readings_.pop_front();
}

std::optional<double> RecentRate::per_second() const {
    if (readings_.size() < 2) return std::nullopt;
    const double span =
        std::chrono::duration<double>(readings_.back().at - readings_.front().at).count();
    // This also keeps the division below away from a span of zero.
    if (span < MIN_RATE_SECONDS) return std::nullopt;
    return double(readings_.back().moved - readings_.front().moved) / span;
}

// The estimate rests on files even when the rate is shown in bytes.
std::optional<std::string> time_left_text(const RunProgress& progress) {
    const double rate = files_per_second(progress);
    if (rate <= 0 || progress.total <= progress.done) return std::nullopt;
    const long long seconds = std::llround(double(progress.total - progress.done) / rate);
    if (seconds < 60) return "about " + std::to_string(std::max(1LL, seconds)) + " s left";
    // Rounds to the nearest minute: 89 s gives 1 and 90 s gives 2.
    const long long minutes = (seconds + 30) / 60;
    if (minutes < 60) return "about " + std::to_string(minutes) + " min left";
    return "about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) +
           " min left";
}

std::string format_status_line(const RunProgress& progress, int width) {
    std::string line =
        bar(progress) + " " + std::to_string(progress.done) + "/" + std::to_string(progress.total);
    if (progress.bytes_expected > 0 && progress.bytes_moved < progress.bytes_expected) {
        char bytes[48];
        std::snprintf(bytes, sizeof bytes, "  %.1f/%.1f MB",
                      double(std::min(progress.bytes_moved, progress.bytes_expected)) / MB,
                      double(progress.bytes_expected) / MB);
        line += bytes;
    }
    if (const auto rate = rate_text(progress)) line += "  " + *rate;
    if (const auto left = time_left_text(progress)) line += "  " + *left;
    // The message comes last, so it is the first part to be cut on a narrow terminal.
    if (!progress.last_message.empty()) line += "  " + progress.last_message;
    // One column short of the width, so the cursor never wraps to a new line.
    const int columns = std::max(1, width - 1);
    return characters(line) > static_cast<std::size_t>(columns) ? fit(line, columns) : line;
}

}  // namespace kestrova::cli
