#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run/progress.h"
#include "uploader/plan/upload_plan.h"
#include "uploader/run/delivery.h"
#include "uploader/run/summary.h"

namespace kestrova::uploader {

// A run's receipt: a CSV file in the reports folder with one row per photo, written as the run
// goes so that a run cut off by a crash or a power cut leaves what it did. Its first line says how
// the run ended; until the run ends it says that it has not finished, which is how the next start
// knows the run was interrupted. It is UTF-8 with a byte order mark, as spreadsheets expect.
//
//   # Finished 2026-05-02 18:40:12 — 12 photos: 9 uploaded; 1 failed; 2 skipped; 0 not sent; 41 s
//   # event,12345678,Spring Gala
//   # photographer,Ana Novak,ana@example.com
//   # source,/photos/gala
//   # folder,/photos/gala                 (a local folder's run only)
//   # started,2026-05-02 18:39:31
//   relative path,name sent,bytes sent,outcome,error,time,note
//   day1/IMG_1.jpg,IMG_1.jpg,2483011,delivered,,2026-05-02 18:39:35,turned upright
//
// A photo has one row per outcome it was given; a photo the live watch tried again, or one the
// check after the run did not find, has a later row, and its last row is its outcome.

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The outcomes of a receipt's rows.
inline constexpr char RECEIPT_DELIVERED[] = "delivered";
inline constexpr char RECEIPT_ALREADY_THERE[] = "already there";
inline constexpr char RECEIPT_FAILED[] = "failed";  // failed or refused
inline constexpr char RECEIPT_NOT_SENT[] = "not sent";

// The receipt's word for a photo's outcome.
const char* receipt_outcome(PhotoState outcome);

// Who delivered what, as the receipt's head names it.
struct ReceiptHead {
    std::string event_code;
    std::string event_name;
    std::string photographer_name;
    std::string email;
    std::string source;            // as the summary names it: the folder, or Google Drive "name"
    std::filesystem::path folder;  // a local folder's run: that folder; empty for Drive
    std::string started;           // local time, "2026-05-02 18:39:31"
    // Read back from a receipt:
    bool finished = false;        // the run reached its end; the summary line says how
    bool resume_offered = false;  // the next start offered to resume this interrupted run
    std::string summary_line;     // the first line, without its "# "
};

struct ReceiptRow {
    std::string relative_path;  // the photo as the run's lines name it
    std::string sent_name;      // the name it went (or would go) under
    long long bytes = 0;        // what the service received
    std::string outcome;        // one of the RECEIPT_ outcomes
    std::string error;
    std::string time;    // local time of the outcome
    std::string note{};  // delivered: what preparation did ("turned upright", "reduced to …")
};

struct Receipt {
    std::filesystem::path file;
    ReceiptHead head;
    std::vector<ReceiptRow> rows;
    // Each photo's last row, in the order photos first appear.
    std::vector<ReceiptRow> outcomes() const;
};

// The head of a run of this delivery from source (and folder, for a local folder).
ReceiptHead receipt_head(const Delivery& delivery, std::string source,
                         std::filesystem::path folder);

// Writes one run's receipt. A receipt that cannot be written never fails the run: the writer
// keeps the reason (problem()) and writes nothing more.
class ReceiptWriter {
  public:
    // The file is made at once, named by the local start time and the event code.
    ReceiptWriter(const std::filesystem::path& reports_dir, ReceiptHead head,
                  WallClock clock = std::chrono::system_clock::now);
    ReceiptWriter(const ReceiptWriter&) = delete;
    ReceiptWriter& operator=(const ReceiptWriter&) = delete;

    // A photo's outcome, from a run's event; every other event is left out. The run gives every
    // photo an outcome, the ones it never sent included, so each has its row.
    void record(const ProgressEvent& event);
    // The end of the run: the summary line.
    void finish(const UploadSummary& summary);
    // The end of a run that failed as a whole.
    void fail(const std::string& message);

    const std::filesystem::path& path() const { return path_; }
    const std::string& problem() const { return problem_; }

  private:
    void write_row(const ReceiptRow& row);
    void end_with(const std::string& first_line);
    void give_up(const std::string& why);
    std::string now_text() const;

    WallClock clock_;
    std::filesystem::path path_;
    std::ofstream out_;
    std::string problem_;
};

// The run through run(delivery), with a receipt in reports_dir that sees each of its events;
// the summary names the receipt. A receipt that could not be written is told as one message.
// A run that throws leaves a receipt that says it failed, and throws on.
UploadSummary run_with_receipt(const std::filesystem::path& reports_dir, ReceiptHead head,
                               const Delivery& delivery,
                               const std::function<UploadSummary(const Delivery&)>& run,
                               WallClock clock = std::chrono::system_clock::now);

// upload_plan with a receipt.
UploadSummary upload_plan_with_receipt(const UploadPlan& plan, const Delivery& delivery,
                                       const std::filesystem::path& reports_dir,
                                       WallClock clock = std::chrono::system_clock::now);

// The reports folder in the per-user data directory.
std::filesystem::path receipts_dir(const std::filesystem::path& data_dir);

// Reads a receipt; throws std::runtime_error when it cannot be read or is not a receipt.
Receipt read_receipt(const std::filesystem::path& file);

// The receipts in dir, oldest first (by the start time in their names).
std::vector<std::filesystem::path> list_receipts(const std::filesystem::path& dir);

// The newest receipt of an event (of a run from folder, when given).
std::optional<std::filesystem::path> last_receipt(
    const std::filesystem::path& dir, const std::string& event_code,
    const std::optional<std::filesystem::path>& folder = std::nullopt);

// The newest receipt of a local folder's run that did not finish and was not offered for
// resuming yet.
std::optional<Receipt> interrupted_receipt(const std::filesystem::path& dir);

// Notes in the receipt that resuming it was offered, so it is not offered again.
void mark_resume_offered(const std::filesystem::path& file);

// Removes the receipts last written more than a year before now; returns how many went. A
// receipt that cannot be removed stays.
int remove_old_receipts(const std::filesystem::path& dir,
                        std::chrono::system_clock::time_point now);

}  // namespace kestrova::uploader
