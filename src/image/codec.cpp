/*
 * Decodes images through libvips and encodes JPEG into memory. decode_rgb is the full reading
 * path: a lazy open, a size check on the header alone, then conversion to three 8-bit bands, whose
 * copy into memory is what runs the decoder. The public encoders share one routine that collects
 * libvips' output in a string and can stop it at a byte limit.
 */
#include "image/codec.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdlib>
#include <stdexcept>

namespace kestrova::image {

std::string vips_message(const vips::VError& error) {
    std::string text = error.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "image library error";
    return text;
}

vips::VImage open_image(const std::string& data) {
    return guarded([&] {
        return vips::VImage::new_from_buffer(data.data(), data.size(), "",
                                             vips::VImage::option()
                                                 ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                 ->set("fail_on", VIPS_FAIL_ON_ERROR));
    });
}

void check_pixel_count(const vips::VImage& image) {
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
    const long long pixels = static_cast<long long>(image.width()) * image.height();
    if (pixels > MAX_PIXELS) {
        throw std::runtime_error("image too large to decode: " + std::to_string(image.width()) +
                                 " x " + std::to_string(image.height()) + " pixels (limit " +
                                 std::to_string(MAX_PIXELS) + " pixels)");
    }
}

int read_orientation(const vips::VImage& image) {
    // The EXIF entry keeps values outside 1..8 that libvips' own "orientation" field folds to 1.
    const char* exif_field = "exif-ifd0-Orientation";
    if (image.get_typeof(exif_field) != 0) {
        try {
            const std::string text = image.get_string(exif_field);
            char* end = nullptr;
            // libvips gives the entry as text that starts with the number, such as "6 (Right-top,
            // ...)", and strtol stops after the 6. Text without a leading number leaves end at the
            // start and counts as 1.
            const long value = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || value == 0) return 1;
            return static_cast<int>(value);
        } catch (const vips::VError&) {
            return 1;
        }
    }
    if (image.get_typeof(VIPS_META_ORIENTATION) != 0) {
        const int value = image.get_int(VIPS_META_ORIENTATION);
        return value == 0 ? 1 : value;
    }
    return 1;
}

vips::VImage to_rgb8(vips::VImage image) {
    return guarded([&] {
        // Dropping the last band takes RGBA from four bands to three and grey with alpha from two
        // to one, so the checks below see colour bands only.
        if (image.has_alpha())
            image = image.extract_band(0, vips::VImage::option()->set("n", image.bands() - 1));
        const bool is_rgb8 = image.bands() == 3 && image.format() == VIPS_FORMAT_UCHAR &&
                             image.interpretation() == VIPS_INTERPRETATION_sRGB;
        if (is_rgb8) return image;
        try {
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        } catch (const vips::VError&) {
            // No colour route known (an unusual band layout): keep what looks like colour.
            vips_error_clear();
            if (image.bands() >= 3) {
                image = image.extract_band(0, vips::VImage::option()->set("n", 3));
            } else {
                const vips::VImage grey = image.extract_band(0);
                image = vips::VImage::bandjoin({grey, grey, grey});
            }
            image =
                image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        }
        if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
        if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
        return image;
    });
}

void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

vips::VImage decode_rgb(const std::string& data) {
    vips::VImage image = open_image(data);
    check_pixel_count(image);
    // Corrupt pixels surface only in copy_memory, so it has to run inside guarded. The copy also
    // ends the dependence on data, which may go once this returns.
    return guarded([&] { return to_rgb8(image).copy_memory(); });
}

namespace {

// The libvips call that receives these options deletes them, so each save needs a new set.
vips::VOption* jpeg_options(int quality, bool optimize_coding) {
    return vips::VImage::option()
        ->set("Q", quality)
        ->set("optimize_coding", optimize_coding)
        ->set("strip", true)
        ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON);
}

// Encoder output goes straight into one string: libvips' memory target would grow its own
// buffer and then copy it into a blob, holding the encoding up to three times over.
struct StringSink {
    std::string bytes;
    long long limit = -1;  // no limit when negative
    bool over = false;
};

gint64 sink_write(VipsTargetCustom*, const void* data, gint64 length, void* user) {
    auto* sink = static_cast<StringSink*>(user);
    // The chunk is counted before it is stored: with a limit of 100 and 95 bytes held, 5 more fit
    // and 6 are refused. The -1 makes libvips abandon the save, and over records that the limit
    // was the cause.
    if (sink->limit >= 0 && static_cast<long long>(sink->bytes.size()) + length > sink->limit) {
        sink->over = true;
        return -1;
    }
    sink->bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

std::optional<std::string> encode(const vips::VImage& image, int quality, bool optimize_coding,
                                  long long limit, std::string storage = {}) {
    StringSink sink;
    sink.bytes = std::move(storage);
    // Clearing keeps the capacity, which is how encode_jpeg_into reuses its caller's memory.
    sink.bytes.clear();
    sink.limit = limit;
    // Room for any likely encoding, reserved here: pages never written cost no memory, and the
    // buffer is not regrown (and left fragmented) by libvips' writer thread.
    const long long room = static_cast<long long>(image.width()) * image.height() * 3 / 2 + 65536;
    // A 4000 x 3000 photo has a room of 18,065,536 bytes, but a limit of 1,000,000 reserves just
    // 1,000,001, since sink_write stores nothing past the limit.
    const long long wanted = limit >= 0 ? std::min(limit + 1, room) : room;
    if (static_cast<long long>(sink.bytes.capacity()) < wanted) {
        sink.bytes = std::string();  // let go of the old buffer before taking the new one
        sink.bytes.reserve(static_cast<size_t>(wanted));
    }
    vips::VTarget target(VIPS_TARGET(vips_target_custom_new()), vips::STEAL);
    // The handler gets sink by address; sink is declared before target and so outlives it.
    g_signal_connect(target.get_target(), "write", G_CALLBACK(sink_write), &sink);
    try {
        image.jpegsave_target(target, jpeg_options(quality, optimize_coding));
    } catch (const vips::VError& e) {
        // A refused write arrives as the same exception as a real failure, and over tells them
        // apart. libvips' error buffer accumulates, so it is cleared to keep this text out of a
        // later message.
        if (sink.over) {
            vips_error_clear();
            return std::nullopt;
        }
        throw std::runtime_error(vips_message(e));
    }
    if (sink.over) return std::nullopt;
    // bytes is a member, not a local variable, so without the move the return would copy the whole
    // encoding.
    return std::move(sink.bytes);
}

}  // namespace

std::string encode_jpeg(const vips::VImage& image, int quality, bool optimize_coding) {
    // With a negative limit over is never set, so encode returns a value or throws, and there is
    // no nullopt to handle.
    return *encode(image, quality, optimize_coding, -1);
}

void encode_jpeg_into(const vips::VImage& image, int quality, std::string& out) {
    out = *encode(image, quality, false, -1, std::move(out));
}

std::optional<std::string> encode_jpeg_within(const vips::VImage& image, int quality,
                                              long long limit) {
    return encode(image, quality, false, limit);
}

}  // namespace kestrova::image
