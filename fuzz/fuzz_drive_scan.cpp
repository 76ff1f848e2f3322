// The Drive scan result comes from the service: any JSON in it gives entries (each downloadable
// or carrying its problem) or one clear error, never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "text/json_input.h"
#include "uploader/service/service_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace up = kestrova::uploader;
    const auto result =
        kestrova::parse_json_input(std::string(reinterpret_cast<const char*>(data), size));
    if (result.is_discarded()) return 0;
    try {
        for (const up::DriveEntry& entry : up::read_drive_scan(result).images) {
            entry.request_path();
            entry.shown_name();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
