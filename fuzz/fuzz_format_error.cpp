// An error answer from a service we do not control: any status, content type and body must give
// a message, never a crash. Input: two bytes of status, the content type up to the first NUL,
// then the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uploader/service/event_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kestrova::uploader::HttpResponse;
    if (size < 2) return 0;
    HttpResponse response;
    response.status = (data[0] << 8 | data[1]) % 1000;
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t end = rest.find('\0');
    response.content_type = rest.substr(0, end);
    if (end != std::string::npos) response.body = rest.substr(end + 1);
    kestrova::uploader::_format_error(&response);
    return 0;
}
