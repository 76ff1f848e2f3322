#include "uploader/run/delivery_check.h"

#include <exception>
#include <set>

#include "uploader/plan/name_clashes.h"
#include "uploader/service/event_service.h"

namespace kestrova::uploader {

namespace {

constexpr const char* NOT_LISTED =
    "Sent, but the service does not list it. Run the upload again to resend it.";

}  // namespace

void check_delivery(UploadSummary& summary, const std::vector<DeliveredFile>& delivered,
                    const ServiceTarget& service) {
    if (delivered.empty()) return;
    std::set<std::string> listed;  // compared as the already-uploaded check compares names
    try {
        for (const auto& name : fetch_uploaded_filenames_or_fail(service)) {
            listed.insert(photo_name_key(name));
        }
    } catch (const std::exception& error) {
        summary.delivery_note = error.what();
        return;
    }
    for (const DeliveredFile& file : delivered) {
        // The service lists the name it received, which is the name as it travelled.
        if (listed.contains(wire_name_key(file.file_name))) continue;
        --summary.uploaded;
        ++summary.failed;
        summary.failures.push_back({file.name, NOT_LISTED});
    }
}

}  // namespace kestrova::uploader
