#include "image/codec.h"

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

vips::VImage decode_rgb(const std::string& data) {
    vips::VImage image = open_image(data);
    check_pixel_count(image);
    return guarded([&] { return to_rgb8(image).copy_memory(); });
}

namespace {

vips::VOption* jpeg_options(int quality, bool optimize_coding) {
    return vips::VImage::option()
        ->set("Q", quality)
        ->set("optimize_coding", optimize_coding)
        ->set("strip", true)
        ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON);
}

struct BoundedSink {
    std::string bytes;
    long long limit = 0;
    bool over = false;
};

gint64 bounded_write(VipsTargetCustom*, const void* data, gint64 length, void* user) {
    auto* sink = static_cast<BoundedSink*>(user);
    if (static_cast<long long>(sink->bytes.size()) + length > sink->limit) {
        sink->over = true;
        return -1;
    }
    sink->bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

}  // namespace

std::string encode_jpeg(const vips::VImage& image, int quality, bool optimize_coding) {
    return guarded([&] {
        VipsBlob* blob = image.jpegsave_buffer(jpeg_options(quality, optimize_coding));
        size_t length = 0;
        const void* data = vips_blob_get(blob, &length);
        std::string bytes(static_cast<const char*>(data), length);
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    });
}

std::optional<std::string> encode_jpeg_within(const vips::VImage& image, int quality,
                                              long long limit) {
    BoundedSink sink;
    sink.limit = limit;
    vips::VTarget target(VIPS_TARGET(vips_target_custom_new()), vips::STEAL);
    g_signal_connect(target.get_target(), "write", G_CALLBACK(bounded_write), &sink);
    try {
        image.jpegsave_target(target, jpeg_options(quality, false));
    } catch (const vips::VError& e) {
        if (sink.over) {
            vips_error_clear();
            return std::nullopt;
        }
        throw std::runtime_error(vips_message(e));
    }
    if (sink.over) return std::nullopt;
    return std::move(sink.bytes);
}

}  // namespace kestrova::image
