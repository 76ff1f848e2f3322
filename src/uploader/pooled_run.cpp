#include "uploader/pooled_run.h"

#include "uploader/assignment_record.h"
#include "uploader/event_service.h"
#include "uploader/name_clashes.h"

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
    std::set<std::string> keys;
    for (const auto& name : names) keys.insert(photo_name_key(name));
    return keys;
}

}  // namespace kestrova::uploader
