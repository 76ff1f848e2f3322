// The uploaded-names answer comes from the service: any JSON in it gives names or one clear
// error, never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "text/json_input.h"
#include "uploader/service/service_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer =
        kestrova::parse_json_input(std::string(reinterpret_cast<const char*>(data), size));
    if (answer.is_discarded()) return 0;
    try {
        kestrova::uploader::read_uploaded_names(answer);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
