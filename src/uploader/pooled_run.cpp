#include "uploader/pooled_run.h"

#include "uploader/assignment_record.h"
#include "uploader/event_service.h"

namespace kestrova::uploader {

UploadSummary start_summary(const nlohmann::json& validation, std::string folder, long long total) {
    UploadSummary summary;
    summary.event_name = record_text(validation, "event_name");
    summary.photographer_name = record_text(validation, "photographer_name");
    summary.folder = std::move(folder);
    summary.total_files = total;
    return summary;
}

std::set<std::string> names_already_uploaded(const std::string& event_code,
                                             const std::string& email,
                                             const nlohmann::json& validation) {
    std::set<std::string> names = fetch_uploaded_filenames(event_code, email);
    names.merge(record_uploaded_names(validation));
    return names;
}

}  // namespace kestrova::uploader
