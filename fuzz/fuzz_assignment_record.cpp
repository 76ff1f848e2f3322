// The assignment record comes from the service: whatever it holds, reading it gives the fields
// or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/json_input.h"
#include "uploader/service/service_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto record =
        kestrova::parse_json_input(std::string(reinterpret_cast<const char*>(data), size));
    if (record.is_discarded()) return 0;
    kestrova::uploader::read_assignment(record);
    return 0;
}
