/*
 * Compresses RGB rows pulled from a RowSource into a string, stopping early once a byte limit is
 * passed. encode_jpeg_rows owns everything that needs cleaning up and calls run_encoder, which
 * holds the setjmp and drives libjpeg. libjpeg writes into a fixed chunk, and the destination
 * callbacks move each chunk into the string through take. Libjpeg errors and a passed limit both
 * leave by longjmp, told apart by the code, while an exception from the row source is stored and
 * rethrown after cleanup.
 */
#include "image/jpeg_encoder.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "image/jpeg_error.h"

namespace kestrova::image {
namespace {

constexpr std::size_t CHUNK = 64 * 1024;
constexpr int STRIP_ROWS = 16;  // one MCU row at 4:2:0

// Output gathered chunk by chunk into one string, counted against the limit as it grows.
struct Destination {
    // Must stay the first member: libjpeg only knows this manager, and the callbacks cast its
    // address back to the whole Destination.
    jpeg_destination_mgr manager;
    std::string* out;
    long long limit;
    bool over;
    unsigned char chunk[CHUNK];
    JpegErrorJump* escape;  // running past the limit leaves through the error jump too
};

bool take(Destination& d, std::size_t length) {
    // The check comes before the append, so out never holds more than limit bytes. With a limit of
    // 100000 the first chunk of 65536 fits, but a second full one would make 131072 and is
    // refused.
    if (d.limit >= 0 && static_cast<long long>(d.out->size() + length) > d.limit) {
        d.over = true;
        return false;
    }
    d.out->append(reinterpret_cast<const char*>(d.chunk), length);
    return true;
}

void init_destination(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    d->manager.next_output_byte = d->chunk;
    d->manager.free_in_buffer = CHUNK;
}

boolean empty_output_buffer(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    // libjpeg calls this with the chunk full and expects all of it to be taken, whatever
    // free_in_buffer says. Code 2 tells run_encoder's setjmp that the limit was passed.
    if (!take(*d, CHUNK)) std::longjmp(d->escape->back, 2);
    d->manager.next_output_byte = d->chunk;
    d->manager.free_in_buffer = CHUNK;
    return TRUE;
}

void term_destination(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    // Only the used part of the last chunk counts: with 65000 bytes free, 536 are appended. An
    // encoding shorter than one chunk meets the limit here for the first time.
    if (!take(*d, CHUNK - d->manager.free_in_buffer)) std::longjmp(d->escape->back, 2);
}

// Must run after jpeg_start_compress and before the first scanline, the only time libjpeg accepts
// extra markers.
void write_metadata(j_compress_ptr info, const JpegMetadata& metadata) {
    if (!metadata.exif.empty()) {
        jpeg_write_marker(info, JPEG_APP0 + 1,
                          reinterpret_cast<const JOCTET*>(metadata.exif.data()),
                          static_cast<unsigned>(metadata.exif.size()));
    }
    if (!metadata.icc.empty()) {
        // libjpeg splits the profile over as many APP2 markers as it needs, since one marker
        // cannot hold more than about 64 KB.
        jpeg_write_icc_profile(info, reinterpret_cast<const JOCTET*>(metadata.icc.data()),
                               static_cast<unsigned>(metadata.icc.size()));
    }
}

// Everything that may be skipped by a longjmp lives in plain structures owned by the caller.
// Returns 0 when done, 1 on a libjpeg error, 2 past the limit, 3 when the row source threw.
int run_encoder(jpeg_compress_struct& info, Destination& dest, RowSource& rows,
                const JpegSettings& settings, std::exception_ptr& failure) {
    // Zero on the direct call; a jump returns here with 1 from the error handler or 2 from the
    // destination callbacks.
    if (int code = setjmp(dest.escape->back)) return code;
    jpeg_create_compress(&info);
    info.dest = &dest.manager;
    info.image_width = static_cast<JDIMENSION>(rows.width());
    info.image_height = static_cast<JDIMENSION>(rows.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.quality, TRUE);
    info.optimize_coding = settings.optimize_coding ? TRUE : FALSE;
    // Density goes into the JFIF header that jpeg_start_compress writes, so it must be set before
    // that call, and after jpeg_set_defaults, which resets it.
    if (settings.metadata) {
        info.density_unit = static_cast<UINT8>(settings.metadata->density_unit);
        info.X_density = static_cast<UINT16>(settings.metadata->x_density);
        info.Y_density = static_cast<UINT16>(settings.metadata->y_density);
    }
    jpeg_start_compress(&info, TRUE);
    if (settings.metadata) write_metadata(&info, *settings.metadata);
    JSAMPROW pointers[STRIP_ROWS];
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        // The last strip may be short: with 100 rows, y = 96 leaves a count of 4.
        const int count = std::min(STRIP_ROWS, rows.height() - y);
        std::size_t stride = 0;
        const unsigned char* strip = nullptr;
        try {
            strip = rows.rows(y, count, stride);
        } catch (...) {
            failure = std::current_exception();
            return 3;
        }
        // libjpeg's interface takes non-const rows but only reads them.
        for (int i = 0; i < count; ++i) pointers[i] = const_cast<JSAMPROW>(strip + stride * i);
        jpeg_write_scanlines(&info, pointers, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&info);
    return 0;
}

}  // namespace

bool encode_jpeg_rows(RowSource& rows, const JpegSettings& settings, std::string& out) {
    out.clear();
    // Room for any likely encoding, reserved once: pages never written cost no memory.
    const long long room = static_cast<long long>(rows.width()) * rows.height() * 3 / 2 + 65536;
    // For 1000 by 800 pixels room is 1265536 bytes; a limit of 500000 lowers wanted to 500001, as
    // out cannot grow past the limit anyway.
    const long long wanted = settings.limit >= 0 ? std::min(settings.limit + 1, room) : room;
    if (static_cast<long long>(out.capacity()) < wanted) {
        out = std::string();  // let go of the old buffer before taking the new one
        out.reserve(static_cast<std::size_t>(wanted));
    }

    jpeg_compress_struct info{};
    JpegErrorJump escape{};
    info.err = use_error_jump(escape);
    // Holds the 64 KB chunk, so it lives on the heap and not on the thread's stack.
    auto dest = std::make_unique<Destination>();
    dest->out = &out;
    dest->limit = settings.limit;
    dest->over = false;
    dest->escape = &escape;
    dest->manager.init_destination = init_destination;
    dest->manager.empty_output_buffer = empty_output_buffer;
    dest->manager.term_destination = term_destination;
    std::exception_ptr failure;
    const int code = run_encoder(info, *dest, rows, settings, failure);
    // Runs for every code, before any throw. info started zeroed, so this also works when creation
    // itself failed.
    jpeg_destroy_compress(&info);
    if (code == 0) return true;
    out.clear();
    if (code == 2) return false;
    if (code == 3) std::rethrow_exception(failure);
    throw std::runtime_error(std::string("JPEG encoder: ") + escape.message);
}

}  // namespace kestrova::image
