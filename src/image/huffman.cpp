/*
 * Rewrites a JPEG's entropy coding without decoding to pixels: one libjpeg object reads the
 * quantised coefficients and a second writes them with optimised tables. Both share one error
 * manager, so a fatal error in either jumps to the same cleanup and becomes an exception.
 */
#include "image/huffman.h"

#include <cstdlib>
#include <stdexcept>

#include "image/jpeg_error.h"

namespace kestrova::image {

std::string optimize_huffman(const std::string& jpeg) {
    jpeg_decompress_struct source{};
    jpeg_compress_struct target{};
    JpegErrorJump error{};
    source.err = use_error_jump(error);
    target.err = &error.manager;
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    // Everything the jump may skip is declared above and cleaned up below.
    if (setjmp(error.back)) {
        // Both structs start zeroed, so destroying one that was not yet created does nothing.
        jpeg_destroy_compress(&target);
        jpeg_destroy_decompress(&source);
        std::free(out);
        throw std::runtime_error(std::string("libjpeg: ") + error.message);
    }
    jpeg_create_decompress(&source);
    jpeg_create_compress(&target);
    jpeg_mem_src(&source, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    // The markers libjpeg does not write itself (EXIF, the colour profile) go across as well.
    for (int app = 1; app < 16; ++app) jpeg_save_markers(&source, JPEG_APP0 + app, 0xFFFF);
    jpeg_save_markers(&source, JPEG_COM, 0xFFFF);
    jpeg_read_header(&source, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&source);
    jpeg_mem_dest(&target, &out, &out_size);
    jpeg_copy_critical_parameters(&source, &target);
    // Set after the parameter copy, which resets the target to libjpeg's defaults and would turn
    // this off again.
    target.optimize_coding = TRUE;
    jpeg_write_coefficients(&target, coefficients);
    for (jpeg_saved_marker_ptr m = source.marker_list; m; m = m->next) {
        jpeg_write_marker(&target, m->marker, m->data, m->data_length);
    }
    // The coefficients are coded here and still belong to source, so source is finished and
    // destroyed only afterwards.
    jpeg_finish_compress(&target);
    jpeg_finish_decompress(&source);
    std::string result(reinterpret_cast<const char*>(out), out_size);
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    std::free(out);
    return result;
}

}  // namespace kestrova::image
