/*
 * Decodes a three-component JPEG into one packed RGB block, with libjpeg errors and warnings both
 * leading to a false return. The header parsed earlier gives a cheap refusal, then libjpeg's own
 * reading of the data is checked before decoding starts.
 */
#include "image/jpeg_decoder.h"

#include "image/jpeg_error.h"

namespace kestrova::image {

bool decode_plain_jpeg(const std::string& data, const JpegHeader& header, PixelBuffer& buffer,
                       RgbImage& out) {
    if (header.components != 3) return false;
    jpeg_decompress_struct info{};
    JpegErrorJump error{};
    info.err = use_error_jump(error, true);
    // A jump from any libjpeg call below lands here, so this is the one place that frees the
    // decoder after a failure.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    jpeg_read_header(&info, TRUE);
    const bool plain = info.num_components == 3 &&
                       (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) &&
                       info.data_precision == 8;
    if (!plain) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    unsigned char* pixels = buffer.reserve(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        // output_scanline moves on by one with each read. At width 100 the stride is 300, so row 2
        // starts at byte 600.
        JSAMPROW row = pixels + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // out is filled only after the finish call, which can still jump out on a warning, so a failed
    // decode leaves it untouched.
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.pixels = pixels;
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace kestrova::image
