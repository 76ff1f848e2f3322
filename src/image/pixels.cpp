/*
 * Enforces the decoding size limit and manages the reusable pixel memory that decodes and resizes
 * write into.
 */
#include "image/pixels.h"

#include <stdexcept>
#include <string>

namespace kestrova::image {

// The limit itself passes: 13377 x 13377 is accepted, 13378 x 13378 throws.
void check_pixel_count(long long width, long long height) {
    if (width * height > MAX_PIXELS) {
        throw std::runtime_error("image too large to decode: " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels (limit " +
                                 std::to_string(MAX_PIXELS) + " pixels)");
    }
}

unsigned char* PixelBuffer::reserve(std::size_t size) {
    if (size > capacity_) {
        bytes_.reset();  // the old buffer goes first: never two photos' worth at once
        bytes_.reset(new unsigned char[size]);
        capacity_ = size;
    }
    return bytes_.get();
}

// Pointers from reserve dangle afterwards. Zeroing capacity_ makes the next reserve allocate
// instead of returning null.
void PixelBuffer::release() {
    bytes_.reset();
    capacity_ = 0;
}

}  // namespace kestrova::image
