// The compressor re-encodes whatever a source folder holds: any bytes give a JPEG or an error
// with the image library's message, never a crash. The first byte picks the target size.
#include <vips/vips8>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "compress/folder_compress.h"
#include "image/library.h"

namespace {

// A few hundred bytes of GIF or PNG can declare a 100-megapixel canvas, which the compressor
// rightly decodes and resizes: seconds under the sanitizers, so such inputs would take nearly all
// of a short run. The tests cover large photos; here the time goes to the parsers.
constexpr long long MAX_FUZZED_PIXELS = 4'000'000;

bool declares_a_large_canvas(const std::string& bytes) {
    try {
        const auto header = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
        return static_cast<long long>(header.width()) * header.height() > MAX_FUZZED_PIXELS;
    } catch (const vips::VError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const KEYS[] = {"1mb", "2mb", "3mb", "5mb"};
    static const bool started = kestrova::image::start_library();
    if (size < 1 || size > 256 * 1024) return 0;
    const std::string key = KEYS[data[0] % 4];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (started && declares_a_large_canvas(bytes)) return 0;
    namespace fc = kestrova::folder_compress;
    try {
        fc::_normalize_jpeg(fc::_resize_to_limit(bytes, key), key);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
