// A file in the photo folder can hold anything: preparing it for upload gives bytes or an error
// with the image library's message, never a crash. The first byte picks the event's quality.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "uploader/prepare/photo_preparation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const QUALITIES[] = {"original", "1mb", "2mb", "3mb"};
    if (size < 1 || size > 256 * 1024) return 0;
    const std::string quality = QUALITIES[data[0] % 4];
    try {
        kestrova::uploader::prepare_photo(
            std::string(reinterpret_cast<const char*>(data) + 1, size - 1), quality);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
