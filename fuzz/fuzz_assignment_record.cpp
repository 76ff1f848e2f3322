// The assignment record comes from the service: whatever JSON it holds, reading its fields must
// give values or clear errors, never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "uploader/assignment_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace up = kestrova::uploader;
    const auto record = nlohmann::json::parse(data, data + size, nullptr, false);
    if (record.is_discarded()) return 0;
    try {
        up::record_text(record, "event_name");
        up::record_text(record, "photographer_name");
        up::record_uploaded_names(record);
        up::record_photo_quality(record);
        up::json_as_text(record);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
