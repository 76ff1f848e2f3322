/*
 * Compresses a folder of images into JPEG files under another folder, keeping the relative
 * subfolders. Each file is read whole, re-encoded once, reduced further if it is still over the
 * size cap, and written to a name reserved for it. One scratch object serves the entire run, so
 * its buffers are overwritten from file to file. A file that fails is counted and reported, and
 * the run goes on; the summary it returns feeds the two text functions at the end.
 */
#include "compress/folder_compress.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "files/file_io.h"
#include "image/image.h"
#include "platform/system.h"
#include "text/byte_sizes.h"
#include "text/utf8_path.h"

namespace kestrova::folder_compress {

// Limits are in binary megabytes: "2mb" is 2 * 1048576 = 2097152 bytes.
const std::map<std::string, long long> QUALITY_LIMIT_BYTES = {
    {"1mb", 1048576}, {"2mb", 2097152}, {"3mb", 3145728}, {"4mb", 4194304}, {"5mb", 5242880},
};

const std::vector<std::pair<std::string, std::string>> QUALITY_CHOICES = {
    {"1 MB", "1mb"}, {"2 MB", "2mb"}, {"3 MB", "3mb"}, {"4 MB", "4mb"}, {"5 MB", "5mb"},
};

namespace {

constexpr int NORMALIZE_QUALITY = 88;

// The cast to unsigned char matters: std::toupper has undefined behaviour for negative values,
// which a plain char can hold.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The text is eight digits, a hyphen and six digits: 15 characters and the terminator, well within
// the buffer.
std::string local_timestamp() {
    const std::tm local = platform::local_time(std::time(nullptr));
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Fills the placeholder that unique_output_path() created, so truncating loses nothing. On failure
// the placeholder is removed, or an empty or partial image would remain in the output folder.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed explicitly because the last buffered bytes are flushed here; a full disk may show
    // only now, and the destructor would hide it.
    if (out) out.close();
    if (!out) {
        // Taken before the removal below, which may change errno.
        const std::string reason = std::strerror(errno);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);  // our own empty placeholder, nothing else
        throw std::runtime_error("cannot write " + utf8_of(path) + ": " + reason);
    }
}

}  // namespace

namespace {

// Memory a run keeps from one file to the next: fresh pages for every photo's pixels and
// encodings cost more in page faults than some of the image work itself.
struct Scratch {
    image::PixelBuffer pixels;
    std::string source;
    std::string jpeg;
};

// Outputs keep the source's EXIF block (orientation included, so viewers show the unturned
// pixels upright) and its colour profile.
constexpr image::KeepMetadata KEEP = image::KeepMetadata::exif_and_icc_profile;

// A run's size cap: the quality key looked up once, nothing for a key without one.
using Cap = std::optional<long long>;

Cap cap_of(const std::string& quality_key) {
    return image::cap_for_key(QUALITY_LIMIT_BYTES, quality_key);
}

// The ladder and the normalisation, working in a run's scratch memory.
std::string resize_to_limit(const std::string& data, const Cap& cap, image::PixelBuffer& buffer) {
    // Data exactly at the cap passes unchanged: with "2mb", 2097152 bytes are returned as they are
    // and 2097153 go on to be reduced.
    if (!cap || static_cast<long long>(data.size()) <= *cap) return data;
    if (!image::library_available()) return data;
    return image::fit_under_cap(data, *cap, KEEP, image::LadderOrder::fast, &buffer).bytes;
}

// Re-encodes at the normal quality first, then applies the cap to that result. In
// compress_folder() data refers to scratch.source, so only the pixel and JPEG buffers may be
// overwritten here; the fallbacks still need the original bytes.
std::string normalize_jpeg(const std::string& data, const Cap& cap, Scratch& scratch) {
    try {
        if (!image::library_available()) throw std::runtime_error("no image library");
        image::reencode_jpeg(data, NORMALIZE_QUALITY, KEEP, scratch.pixels, scratch.jpeg);
    } catch (const std::exception&) {
        // An image that cannot be re-encoded is still used: its original bytes pass unchanged if
        // they fit the cap. If reducing them throws too, the exception reaches the caller.
        return resize_to_limit(data, cap, scratch.pixels);
    }
    try {
        return resize_to_limit(scratch.jpeg, cap, scratch.pixels);
    } catch (const std::exception&) {
        return resize_to_limit(data, cap, scratch.pixels);
    }
}

}  // namespace

// For a single image, with a buffer of its own instead of a run's shared memory.
std::string _resize_to_limit(const std::string& data, const std::string& quality_key) {
    image::PixelBuffer buffer;
    return resize_to_limit(data, cap_of(quality_key), buffer);
}

std::string _normalize_jpeg(const std::string& data, const std::string& quality_key) {
    Scratch scratch;
    return normalize_jpeg(data, cap_of(quality_key), scratch);
}

// Reserves the name by creating an empty file there, so the caller must either fill it or remove
// it. Missing parent folders are created on the way.
std::filesystem::path unique_output_path(const std::filesystem::path& target_root,
                                         const std::filesystem::path& relative_path) {
    std::filesystem::path output = target_root / relative_path;
    // Sources that differ only in extension meet here: a/b.png and a/b.jpg both become a/b.jpg,
    // and the second gets a time-stamped name.
    output.replace_extension(".jpg");
    std::filesystem::create_directories(output.parent_path());
    if (platform::create_exclusively(output)) return output;

    const std::filesystem::path folder = output.parent_path();
    // The tails are ASCII, so appending them as narrow text is exact on every platform.
    std::filesystem::path stem = output.stem();
    stem += "_" + local_timestamp();
    // Works on a copy of the stem, so each tail is added to the same base. Appending also keeps
    // dots in the name: for "a.b" plus a stamp, replace_extension() would cut everything from the
    // last dot.
    const auto stamped = [&](const std::string& tail) {
        std::filesystem::path name = stem;
        return folder / (name += tail);
    };
    std::filesystem::path candidate = stamped(".jpg");
    // A time-stamped name taken too (two collisions within one second) gets a counter.
    for (int n = 2; !platform::create_exclusively(candidate); ++n) {
        candidate = stamped("_" + std::to_string(n) + ".jpg");
    }
    return candidate;
}

CompressSummary compress_folder(const std::filesystem::path& source_root,
                                const std::filesystem::path& target_root,
                                const std::string& quality_key, const ProgressSink& on_event,
                                const CancelCheck& cancel_check) {
    // Both paths are made absolute and normalised so that relative paths can be worked out by text
    // alone. The weak form accepts a target that does not exist yet.
    const std::filesystem::path source =
        std::filesystem::weakly_canonical(std::filesystem::absolute(source_root));
    const std::filesystem::path target =
        std::filesystem::weakly_canonical(std::filesystem::absolute(target_root));
    // The list is complete before the first output is written, so a target inside the source does
    // not feed this run its own results.
    const std::vector<std::filesystem::path> files = collect_image_files(source);
    // A steady clock, so that a change of the system time cannot distort the duration.
    const auto start = std::chrono::steady_clock::now();
    const auto send = [&](const ProgressEvent& event) {
        if (on_event) on_event(event);
    };

    CompressSummary summary;
    summary.total_files = static_cast<long long>(files.size());
    if (files.empty()) {
        send(progress_message("No image files found in the selected source folder."));
        return summary;
    }
    send(progress_message("Compressing " + std::to_string(summary.total_files) + " image(s) to " +
                          upper(quality_key) + "\u2026"));

    const Cap cap = cap_of(quality_key);
    Scratch scratch;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Asked only between files: a file already started is finished, and the summary keeps what
        // was done so far.
        if (cancel_check && cancel_check()) {
            summary.cancelled = true;
            break;
        }
        const std::filesystem::path relative = files[i].lexically_relative(source);
        send(compress_line(static_cast<long long>(i) + 1, summary.total_files,
                           generic_utf8_of(relative)));
        // The counters are raised only after the write succeeds, so the byte totals cover the same
        // files as the processed count. A failure anywhere in the block adds one error and moves
        // on.
        try {
            read_whole_file(files[i], scratch.source);
            const std::string output = normalize_jpeg(scratch.source, cap, scratch);
            write_file(unique_output_path(target, relative), output);
            ++summary.processed;
            summary.bytes_before += static_cast<long long>(scratch.source.size());
            summary.bytes_after += static_cast<long long>(output.size());
        } catch (const std::exception& e) {
            ++summary.errors;
            send(progress_message("Skipped " + utf8_of(files[i].filename()) + ": " + e.what()));
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    summary.elapsed_seconds = std::max(0.0, elapsed.count());
    return summary;
}

std::string format_compress_summary(const CompressSummary& summary, const std::string& quality_key,
                                    const std::string& target_root) {
    return "Compressed " + std::to_string(summary.processed) + " / " +
           std::to_string(summary.total_files) + " image(s) to " + upper(quality_key) + " in " +
           std::to_string(static_cast<long long>(summary.elapsed_seconds)) +
           "s.\nOutput folder: " + target_root + "\nErrors: " + std::to_string(summary.errors);
}

std::string format_compress_sizes(const CompressSummary& summary) {
    // Negative when the outputs are larger than their sources, which re-encoding already small
    // JPEGs can cause; the sign is then turned for display.
    const long long saved = summary.bytes_before - summary.bytes_after;
    std::string line = "Sizes: " + size_text(summary.bytes_before) + " before, " +
                       size_text(summary.bytes_after) + " after, ";
    if (saved < 0) return line + size_text(-saved) + " larger";
    // Multiplied before dividing, since integer division would otherwise give 0: for 1000 bytes
    // before and 250 after, 750 * 100 / 1000 = 75. The test avoids dividing by zero when nothing
    // was written.
    const long long percent = summary.bytes_before > 0 ? saved * 100 / summary.bytes_before : 0;
    return line + size_text(saved) + " saved (" + std::to_string(percent) + "%)";
}

}  // namespace kestrova::folder_compress
