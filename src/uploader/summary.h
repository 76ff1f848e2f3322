#pragma once

#include <string>
#include <vector>

namespace kestrova::uploader {

struct UploadFailure {
    std::string filename;
    std::string error;
};

struct UploadSummary {
    std::string event_name;
    std::string photographer_name;
    std::string folder;
    long long total_files = 0;
    long long uploaded = 0;
    long long failed = 0;
    long long skipped = 0;
    double elapsed_seconds = 0.0;
    std::vector<UploadFailure> failures;
    bool cancelled = false;
};

// The report shown in the log and the completion dialog; never ends with a line break.
std::string format_summary(const UploadSummary& summary);

}  // namespace kestrova::uploader
