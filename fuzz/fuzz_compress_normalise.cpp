// The compressor re-encodes whatever a source folder holds: any bytes give a JPEG or an error
// with the image library's message, never a crash. The first byte picks the target size.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "folder_compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const KEYS[] = {"1mb", "2mb", "3mb", "5mb"};
    if (size < 1 || size > 256 * 1024) return 0;
    const std::string key = KEYS[data[0] % 4];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    namespace fc = kestrova::folder_compress;
    try {
        fc::_normalize_jpeg(fc::_resize_to_limit(bytes, key), key);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
