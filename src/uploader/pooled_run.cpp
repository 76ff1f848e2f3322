#include "uploader/pooled_run.h"

#include "uploader/event_service.h"
#include "uploader/name_clashes.h"

namespace kestrova::uploader {

UploadSummary start_summary(const Assignment& assignment, std::string folder, long long total) {
    UploadSummary summary;
    summary.event_name = assignment.event_name.value_or("");
    summary.photographer_name = assignment.photographer_name.value_or("");
    summary.folder = std::move(folder);
    summary.total_files = total;
    return summary;
}

std::set<std::string> names_already_uploaded(const std::string& event_code,
                                             const std::string& email,
                                             const Assignment& assignment) {
    std::set<std::string> names = fetch_uploaded_filenames(event_code, email);
    names.insert(assignment.uploaded_filenames.begin(), assignment.uploaded_filenames.end());
    std::set<std::string> keys;
    for (const auto& name : names) keys.insert(photo_name_key(name));
    return keys;
}

void report_skipped(long long skipped, std::size_t remaining, const ProgressCallback& on_progress) {
    if (skipped > 0 && on_progress) {
        on_progress("Skipping " + std::to_string(skipped) + " already-uploaded file(s); " +
                    std::to_string(remaining) + " remaining.");
    }
}

}  // namespace kestrova::uploader
