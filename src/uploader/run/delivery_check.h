#pragma once

#include <string>
#include <vector>

#include "uploader/run/summary.h"
#include "uploader/service/event_service.h"

namespace kestrova::uploader {

// A file the run counted as uploaded: its display name and the name it was sent under.
struct DeliveredFile {
    std::string name;
    std::string file_name;
};

// A 2xx from something that is not the service (a login page, a proxy) looks like delivery. So
// after a run the service is asked once more for the names it has: each delivered file it does
// not list, under the name it was sent as (wire_name), moves from uploaded to failed. When the
// service cannot tell, the counts stay and the summary carries why in delivery_note.
void check_delivery(UploadSummary& summary, const std::vector<DeliveredFile>& delivered,
                    const ServiceTarget& service);

}  // namespace kestrova::uploader
