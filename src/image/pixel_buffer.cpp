/*
 * Turns image data into a libvips image, trying libjpeg first and falling back to the one-argument
 * decode_rgb when that declines. The leading bytes and then the JPEG header decide whether libjpeg
 * goes on; its rows land in the caller's PixelBuffer, and the returned image is laid over those
 * bytes. libjpeg's errors and warnings leave by longjmp to the setjmp in decode_plain_jpeg, which
 * frees the decoder and reports false.
 */
#include "image/pixel_buffer.h"

#include <csetjmp>
#include <cstdio>
#include <optional>

#include <jpeglib.h>

#include "image/codec.h"

namespace kestrova::image {

// Growing discards the old pixels and invalidates earlier pointers; a size within capacity_
// returns the same block untouched.
unsigned char* PixelBuffer::reserve(std::size_t size) {
    if (size > capacity_) {
        bytes_.reset();  // the old buffer goes first: never two photos' worth at once
        bytes_.reset(new unsigned char[size]);
        capacity_ = size;
    }
    return bytes_.get();
}

namespace {

// manager must stay the first member: libjpeg hands back only its address, which bail_out casts to
// the whole Bail.
struct Bail {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// Errors and warnings alike send the data to libvips, which decides what they mean.
void bail_out(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Bail*>(info->err)->back, 1);
}
void bail_on_warning(j_common_ptr info, int level) {
    // libjpeg gives warnings a negative level; trace messages, at zero or above, are ignored.
    if (level < 0) bail_out(info);
}

bool looks_like_jpeg(const std::string& data) {
    return data.size() > 3 && static_cast<unsigned char>(data[0]) == 0xFF &&
           static_cast<unsigned char>(data[1]) == 0xD8;
}

// The decoded pixels, or false when libjpeg is not the right tool for this data.
bool decode_plain_jpeg(const std::string& data, PixelBuffer& buffer, int& width, int& height) {
    jpeg_decompress_struct info{};
    Bail error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = bail_out;
    error.manager.emit_message = bail_on_warning;
    // Set before the first libjpeg call that can fail. A jump lands here from any later one, even
    // halfway through the rows.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    jpeg_read_header(&info, TRUE);
    const long long pixels = static_cast<long long>(info.image_width) * info.image_height;
    // Grey (1 component) and CMYK (4) JPEGs stop here, before any pixel memory is reserved.
    const bool plain = info.num_components == 3 &&
                       (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) &&
                       info.data_precision == 8 && pixels <= MAX_PIXELS;
    if (!plain) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // Rows are packed without padding: 4000 x 3000 gives a stride of 12,000 and 36,000,000 bytes
    // in all.
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    unsigned char* pixels_out = buffer.reserve(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels_out + stride * info.output_scanline;
        // libjpeg advances output_scanline itself, which moves row on and ends the loop.
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

vips::VImage decode_rgb(const std::string& data, PixelBuffer& buffer) {
    int width = 0, height = 0;
    if (!looks_like_jpeg(data) || !decode_plain_jpeg(data, buffer, width, height)) {
        return decode_rgb(data);
    }
    // The header as libvips reads it, for the resolution the encoder writes back out.
    const vips::VImage header = open_image(data);
    // reserve(0) never reallocates, so it fetches the pixels just decoded.
    return guarded([&] {
        vips::VImage pixels = vips::VImage::new_from_memory(
            buffer.reserve(0), static_cast<std::size_t>(width) * height * 3, width, height, 3,
            VIPS_FORMAT_UCHAR);
        return pixels.copy(vips::VImage::option()
                               ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                               ->set("xres", header.xres())
                               ->set("yres", header.yres()));
    });
}

}  // namespace kestrova::image
