/*
 * Keeps a CSV receipt of an upload run and reads receipts back later. run_with_receipt puts a
 * ReceiptWriter in front of the run's event handler, so photo outcomes become rows while the run
 * goes on. The first line says the run is not finished until finish or fail replaces it, which is
 * how a broken-off run is recognised afterwards. The reading half looks through the receipts
 * newest first, by their heads, for the last run of an event or an interrupted one. A receipt that
 * cannot be written becomes a problem text and does not stop the run.
 */
#include "uploader/receipts/receipt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "files/file_io.h"
#include "platform/system.h"
#include "text/csv.h"
#include "text/utf8_path.h"

#include "uploader/run/plan_run.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;
using SystemClock = std::chrono::system_clock;

namespace {

// Written and read back: parse_receipt takes a first line beginning with these words as
// unfinished. With other words, interrupted receipts already on disk would count as finished.
constexpr char NOT_FINISHED[] = "Not finished";
// Spreadsheets take a CSV file for UTF-8 (and show non-ASCII names right) when it begins so.
constexpr char UTF8_MARK[] = "\xEF\xBB\xBF";
// Matched as a whole first cell and also searched for as raw text followed by a comma, so it must
// stay free of characters that CSV would quote.
constexpr char RESUME_OFFERED[] = "# resume offered";
constexpr auto RECEIPT_LIFETIME = std::chrono::hours(24 * 365);
// How much of a receipt's beginning holds its head, and of its end the resume mark.
constexpr std::size_t HEAD_BYTES = 64 * 1024;
// The mark's row is about 40 bytes long, so it is found as long as little is appended after it.
constexpr long long TAIL_BYTES = 4096;
// Rows are read back by position, not by title: this order must match write_row and the indexes in
// parse_receipt.
const std::vector<std::string> COLUMNS{"relative path", "name sent", "bytes sent", "outcome",
                                       "error",         "time",      "note"};

// The longest format used here gives 19 characters. A result that does not fit in the 32 bytes
// comes back as an empty string, since strftime then returns 0.
std::string local_text(SystemClock::time_point moment, const char* format) {
    const std::tm local = platform::local_time(SystemClock::to_time_t(moment));
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// An event code in a file name: anything but letters, digits and '-' becomes '-', so that no
// name is refused on Windows or macOS.
std::string name_part(const std::string& code) {
    // Works byte by byte: "Gala 24/7" becomes "Gala-24-7", and a two-byte UTF-8 letter becomes two
    // dashes.
    std::string part;
    for (const char c : code) {
        const bool safe =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
        part += safe ? c : '-';
    }
    return part.empty() ? "event" : part;
}

// The first line says nothing a spreadsheet would split: a reason loses its commas and breaks.
std::string one_line(std::string text) {
    // The line must stay a single one: end_with and parse_receipt both cut at the first '\n', so a
    // break inside a message would push its remainder among the records.
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
        if (c == ',') c = ';';
    }
    return text;
}

std::string summary_line(const UploadSummary& summary, const std::string& ended) {
    // The watch lists the photos it never sent among its failures; the line counts them as its
    // rows say, not sent.
    const auto unsent_failures = std::count_if(
        summary.failures.begin(), summary.failures.end(),
        [](const UploadFailure& failure) { return failure.state == PhotoState::not_sent; });
    // With 5 failures of which 2 are in state not_sent, and 1 more photo counted as not sent, the
    // line reads "3 failed" and "3 not sent"; the sum stays the same.
    std::string line = std::string(summary.cancelled ? "Cancelled " : "Finished ") + ended + " — " +
                       std::to_string(summary.total_files) +
                       " photos: " + std::to_string(summary.uploaded) + " uploaded; " +
                       std::to_string(summary.failed - unsent_failures) + " failed; " +
                       std::to_string(summary.skipped) + " skipped; " +
                       std::to_string(summary.not_sent + unsent_failures) + " not sent; " +
                       std::to_string(std::lround(summary.elapsed_seconds)) + " s";
    if (!summary.delivery_note.empty()) line += "; arrival not confirmed";
    return one_line(line);
}

// Text without leading digits, or a number too large for long long, gives 0, so a damaged size
// cell does not stop the reading of a receipt.
long long number(const std::string& text) {
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

const char* receipt_outcome(PhotoState outcome) {
    switch (outcome) {
        case PhotoState::delivered:
            return RECEIPT_DELIVERED;
        case PhotoState::already_there:
            return RECEIPT_ALREADY_THERE;
        case PhotoState::not_sent:
            return RECEIPT_NOT_SENT;
        // A state without a case of its own is recorded as failed.
        default:
            return RECEIPT_FAILED;
    }
}

// Keeps the last row of each path, at the place where the path first appeared. Rows A failed, B
// delivered, A delivered give A delivered, B delivered; place maps each path to its index in last.
std::vector<ReceiptRow> Receipt::outcomes() const {
    std::map<std::string, std::size_t> place;
    std::vector<ReceiptRow> last;
    for (const ReceiptRow& row : rows) {
        const auto [it, fresh] = place.try_emplace(row.relative_path, last.size());
        if (fresh) {
            last.push_back(row);
        } else {
            last[it->second] = row;
        }
    }
    return last;
}

// Leaves started empty; ReceiptWriter fills it from its own clock, so the head and the file name
// show the same moment.
ReceiptHead receipt_head(const Delivery& delivery, std::string source, fs::path folder) {
    ReceiptHead head;
    head.event_code = delivery.event_code;
    head.event_name = delivery.assignment.event_name.value_or("");
    head.photographer_name = delivery.assignment.photographer_name.value_or("");
    head.email = delivery.email;
    head.source = std::move(source);
    head.folder = std::move(folder);
    return head;
}

ReceiptWriter::ReceiptWriter(const fs::path& reports_dir, ReceiptHead head, WallClock clock)
    : clock_(std::move(clock)) {
    const SystemClock::time_point started = clock_();
    head.started = local_text(started, "%Y-%m-%d %H:%M:%S");
    // From here on a failure ends in problem_ instead of an exception, so the caller can go on
    // without a receipt.
    try {
        fs::create_directories(reports_dir);
        const std::string stem =
            local_text(started, "%Y-%m-%d_%H-%M-%S") + "_" + name_part(head.event_code);
        // Two runs may start within the same second; each gets a file of its own.
        for (int n = 1;; ++n) {
            const fs::path candidate =
                reports_dir /
                path_from_utf8(stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".csv");
            // Creating the file is itself the test for a free name, so two processes cannot both
            // take it. The second run of the same second gets "_2" before ".csv".
            if (platform::create_exclusively(candidate)) {
                path_ = candidate;
                break;
            }
        }
        out_.open(path_, std::ios::binary | std::ios::app);
        out_ << UTF8_MARK << "# " << NOT_FINISHED << " — started " << head.started
             << " (the run is still going or was interrupted)\r\n";
        out_ << csv_record({"# event", head.event_code, head.event_name})
             << csv_record({"# photographer", head.photographer_name, head.email})
             << csv_record({"# source", head.source});
        // A Drive run has no local folder and so no such row; interrupted_receipt passes over
        // receipts without one.
        if (!head.folder.empty()) out_ << csv_record({"# folder", utf8_of(head.folder)});
        out_ << csv_record({"# started", head.started}) << csv_record(COLUMNS);
        out_.flush();
        // Checked after the flush, because a write error may show only when the buffered text goes
        // out.
        if (!out_) give_up("cannot write " + utf8_of(path_));
    } catch (const std::exception& error) {
        give_up(error.what());
    }
}

// The first reason is kept. Once problem_ is set, write_row and end_with do nothing, so a receipt
// that failed midway keeps its "Not finished" line.
void ReceiptWriter::give_up(const std::string& why) {
    if (problem_.empty()) problem_ = why;
    out_.close();
}

std::string ReceiptWriter::now_text() const {
    return local_text(clock_(), "%Y-%m-%d %H:%M:%S");
}

void ReceiptWriter::write_row(const ReceiptRow& row) {
    if (!problem_.empty()) return;
    // Each row reaches the disk as it is written, so a crash keeps every outcome before it.
    out_ << csv_record({row.relative_path, row.sent_name, std::to_string(row.bytes), row.outcome,
                        row.error, row.time, row.note});
    out_.flush();
    if (!out_) give_up("cannot write " + utf8_of(path_));
}

void ReceiptWriter::record(const ProgressEvent& event) {
    // Other progress events pass without a row, so the receipt holds photo outcomes only.
    if (!event.is_photo_outcome()) return;
    const PhotoNews& outcome = *event.photo;
    ReceiptRow row{event.name, outcome.sent_name, 0, receipt_outcome(outcome.state),
                   {},         now_text()};
    // Size and note belong to a delivered photo, the error to a failed or unsent one. A photo that
    // was already there gets neither: its bytes stay 0.
    if (outcome.state == PhotoState::delivered) {
        row.bytes = outcome.bytes;
        row.note = outcome.note;
    } else if (outcome.state != PhotoState::already_there) {
        row.error = outcome.error;
    }
    write_row(row);
}

void ReceiptWriter::finish(const UploadSummary& summary) {
    end_with(summary_line(summary, now_text()));
}

void ReceiptWriter::fail(const std::string& message) {
    end_with(one_line("Failed " + now_text() + " — " + message));
}

// The first line is replaced through a whole new file renamed into place, so the receipt is at
// every moment either the one that says "not finished" or the finished one.
void ReceiptWriter::end_with(const std::string& first_line) {
    if (!problem_.empty()) return;
    // Closed before the file is replaced, since Windows can refuse to rename over a file that is
    // still open.
    out_.close();
    try {
        const std::string text = read_whole_file(path_);
        const auto line_end = text.find('\n');
        // Everything after the first line is carried over unchanged. The UTF-8 mark stood in the
        // dropped line, so it is written again.
        const std::string rest = line_end == std::string::npos ? "" : text.substr(line_end + 1);
        write_file_atomically(path_, UTF8_MARK + ("# " + first_line) + "\r\n" + rest);
    } catch (const std::exception& error) {
        give_up(error.what());
    }
}

UploadSummary run_with_receipt(const fs::path& reports_dir, ReceiptHead head,
                               const Delivery& delivery,
                               const std::function<UploadSummary(const Delivery&)>& run,
                               WallClock clock) {
    ReceiptWriter receipt(reports_dir, std::move(head), std::move(clock));
    const auto tell_problem = [&] {
        delivery.report(
            progress_message("The receipt of this run could not be written: " + receipt.problem()));
    };
    // Remembered so that a problem is told once: either here, or after the run when it arose
    // later.
    const bool written_at_start = receipt.problem().empty();
    if (!written_at_start) tell_problem();
    Delivery recorded = delivery;
    // The row is written before the event is passed on, so whoever hears of an outcome can already
    // find it in the receipt. The lambda refers to the local receipt, so the run must not keep
    // recorded after it returns. record takes no lock: events have to arrive one at a time.
    recorded.on_event = [&receipt, next = delivery.on_event](const ProgressEvent& event) {
        receipt.record(event);
        if (next) next(event);
    };
    UploadSummary summary;
    try {
        summary = run(recorded);
    } catch (const std::exception& error) {
        // The receipt gets its "Failed" line, then the caller sees the same exception as without a
        // receipt.
        receipt.fail(error.what());
        throw;
    }
    receipt.finish(summary);
    if (receipt.problem().empty()) {
        summary.receipt = receipt.path();
    } else {
        // Said in the report too: a line of the log scrolls away, and a script reads the summary.
        summary.receipt_problem = receipt.problem();
        if (written_at_start) tell_problem();
    }
    return summary;
}

UploadSummary upload_plan_with_receipt(const UploadPlan& plan, const Delivery& delivery,
                                       const fs::path& reports_dir, WallClock clock) {
    // The plan is captured by reference, which is enough because the run ends before this call
    // returns.
    return run_with_receipt(
        reports_dir,
        receipt_head(delivery, plan.source, plan.from_drive ? fs::path() : plan.folder), delivery,
        [&plan](const Delivery& run) { return upload_plan(plan, run); }, std::move(clock));
}

fs::path receipts_dir(const fs::path& data_dir) {
    return data_dir / "reports";
}

namespace {

// A receipt from its text; with head_only, the head alone (the text may then be its beginning).
Receipt parse_receipt(const fs::path& file, std::string_view text, bool head_only) {
    // The mark is optional on reading, so a receipt saved again without it still parses.
    if (text.starts_with(UTF8_MARK)) text.remove_prefix(std::string_view(UTF8_MARK).size());
    const auto line_end = text.find('\n');
    std::string first(text.substr(0, line_end));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    // This prefix is the sole test for a receipt. Searches over the directory catch the exception
    // and move on to another file.
    if (first.rfind("# ", 0) != 0) {
        throw std::runtime_error("Not a receipt: '" + utf8_of(file) + "'");
    }
    Receipt receipt;
    receipt.file = file;
    ReceiptHead& head = receipt.head;
    head.summary_line = first.substr(2);
    head.finished = head.summary_line.rfind(NOT_FINISHED, 0) != 0;
    bool columns_seen = false;
    const auto cell = [](const std::vector<std::string>& record, std::size_t i) {
        return i < record.size() ? record[i] : std::string();
    };
    // A receipt with nothing but its first line is still valid: it has the summary line and no
    // rows.
    if (line_end == std::string::npos) return receipt;
    for (const auto& record : read_csv(text.substr(line_end + 1))) {
        const std::string key = cell(record, 0);
        // Head rows are known by their '#' wherever they stand, so the resume mark is found
        // although it follows the photo rows.
        if (key.rfind('#', 0) == 0) {
            if (key == "# event") {
                head.event_code = cell(record, 1);
                head.event_name = cell(record, 2);
            } else if (key == "# photographer") {
                head.photographer_name = cell(record, 1);
                head.email = cell(record, 2);
            } else if (key == "# source") {
                head.source = cell(record, 1);
            } else if (key == "# folder") {
                head.folder = path_from_utf8(cell(record, 1));
            } else if (key == "# started") {
                head.started = cell(record, 1);
            } else if (key == RESUME_OFFERED) {
                head.resume_offered = true;
            }
        } else if (!columns_seen) {
            // The first record without '#' holds the column titles and is skipped unread. With
            // head_only the work ends here, before rows that may be cut off.
            columns_seen = true;
            // The resume mark lies beyond this point, so read_receipt_head looks for it
            // separately.
            if (head_only) break;
        } else if (record.size() >= 4) {
            receipt.rows.push_back({record[0], record[1], number(record[2]), record[3],
                                    cell(record, 4), cell(record, 5), cell(record, 6)});
        }
    }
    return receipt;
}

// The head of a receipt without reading its rows: a year of receipts is looked through at every
// start. The resume mark is appended at the end, so the end is looked at too.
ReceiptHead read_receipt_head(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the receipt '" + utf8_of(file) + "'");
    std::string start(HEAD_BYTES, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    ReceiptHead head = parse_receipt(file, start, true).head;
    // Reading a file shorter than HEAD_BYTES sets the end and fail flags, and with the fail flag
    // set the seeks below would do nothing.
    in.clear();
    in.seekg(0, std::ios::end);
    const auto size = static_cast<long long>(in.tellg());
    // A file of 1,000 bytes is read whole; one of 100,000 is read from byte 95,904.
    std::string end(static_cast<std::size_t>(std::min<long long>(size, TAIL_BYTES)), '\0');
    in.seekg(size - static_cast<long long>(end.size()));
    in.read(end.data(), static_cast<std::streamsize>(end.size()));
    // The line break before and the comma after make sure the words are a first cell, not part of
    // a photo's path or error text.
    if (end.find(std::string("\n") + RESUME_OFFERED + ",") != std::string::npos) {
        head.resume_offered = true;
    }
    return head;
}

}  // namespace

// Throws when the file is not a receipt; the searches below rely on that to skip it.
Receipt read_receipt(const fs::path& file) {
    return parse_receipt(file, read_whole_file(file), false);
}

std::vector<fs::path> list_receipts(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code error;
    // A missing directory sets error and gives an empty list. Each entry's type is checked with
    // its own error code, so one unreadable entry does not end the listing.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (it->path().extension() == ".csv" && it->is_regular_file(kind_error)) {
            files.push_back(it->path());
        }
    }
    // Names begin with the start time, so their order is the runs' order.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        // Of two runs in the same second the plain name sorts before the "_2" one, because '.'
        // comes before '_'.
        return utf8_of(a.filename()) < utf8_of(b.filename());
    });
    return files;
}

// Goes from newest to oldest and returns the first match. Without a folder any run of the event
// serves; with one, the paths must be equal as written, since nothing is normalised here.
std::optional<fs::path> last_receipt(const fs::path& dir, const std::string& event_code,
                                     const std::optional<fs::path>& folder) {
    const std::vector<fs::path> files = list_receipts(dir);
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        try {
            const ReceiptHead head = read_receipt_head(*it);
            if (head.event_code != event_code) continue;
            if (folder && head.folder != *folder) continue;
            return *it;
        } catch (const std::exception&) {
            // Not a receipt, or unreadable: the one before it may serve.
        }
    }
    return std::nullopt;
}

// Call it before starting a new run: a receipt still being written also says "Not finished" and
// would be returned as interrupted.
std::optional<Receipt> interrupted_receipt(const fs::path& dir) {
    const std::vector<fs::path> files = list_receipts(dir);
    // A later run of the same event and folder went over that delivery again.
    std::set<std::pair<std::string, fs::path>> run_again;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        try {
            const ReceiptHead head = read_receipt_head(*it);
            if (head.folder.empty()) continue;
            // The pair is noted before its state is looked at, so only the newest receipt of an
            // event and folder is considered. If Monday's run broke off and Tuesday's finished,
            // Monday's is not offered.
            if (!run_again.emplace(head.event_code, head.folder).second) continue;
            // Only the head was read so far; the rows are loaded for the one receipt that is
            // returned.
            if (!head.finished && !head.resume_offered) return read_receipt(*it);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Appends a row and leaves the first line alone, so the receipt still reads as unfinished but is
// not offered again.
void mark_resume_offered(const fs::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << csv_record({RESUME_OFFERED, local_text(SystemClock::now(), "%Y-%m-%d %H:%M:%S")});
}

int remove_old_receipts(const fs::path& dir, SystemClock::time_point now) {
    int removed = 0;
    for (const fs::path& file : list_receipts(dir)) {
        std::error_code error;
        const auto written = fs::last_write_time(file, error);
        if (error) continue;
        // Age counts from the last write, not from the start time in the name, so a finished run
        // or a resume mark starts the year anew. A file of exactly 365 days stays. The file
        // clock's time is converted first because its epoch may differ from the system clock's.
        if (now - std::chrono::file_clock::to_sys(written) <= RECEIPT_LIFETIME) continue;
        // A file that could not be removed is not counted, and the loop goes on with the next one.
        if (fs::remove(file, error)) ++removed;
    }
    return removed;
}

}  // namespace kestrova::uploader
