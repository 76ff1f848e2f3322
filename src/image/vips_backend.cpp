// Everything that goes through libvips: decoding the formats libjpeg does not take, colour
// conversion to 8-bit RGB, and the orientation of non-JPEG files. All pixel work runs on the
// calling thread, pulled strip by strip through a region, so no libvips worker thread is ever
// left waiting.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <vips/vips8>

#include "image/decode.h"
#include "image/jpeg_decoder.h"
#include "image/jpeg_header.h"
#include "image/jpeg_passes.h"
#include "image/library.h"
#include "image/transform.h"
#include "platform/system_image.h"

namespace kestrova::image {
namespace {

constexpr int PULL_ROWS = 64;

std::string vips_message(const vips::VError& error) {
    std::string text = error.what();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "image library error";
    return text;
}

void require_library() {
    if (!start_library()) throw std::runtime_error("the image library could not start");
}

// The one boundary where libvips' exceptions become the program's errors.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const vips::VError& e) {
        vips_error_clear();
        throw std::runtime_error(vips_message(e));
    }
}

// Opens data lazily (header only; pixels decode when read). Truncated or corrupt pixel data
// fails when read instead of yielding grey filler. data must outlive the returned image.
vips::VImage open_image(const std::string& data) {
    require_library();
    return guarded([&] {
        return vips::VImage::new_from_buffer(data.data(), data.size(), "",
                                             vips::VImage::option()
                                                 ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                 ->set("fail_on", VIPS_FAIL_ON_ERROR));
    });
}

vips::VImage to_rgb8(vips::VImage image) {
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
        image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    }
    if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

std::string blob(const vips::VImage& image, const char* field) {
    if (image.get_typeof(field) == 0) return {};
    size_t length = 0;
    const void* data = image.get_blob(field, &length);
    return std::string(static_cast<const char*>(data), length);
}

// Only pixels that stay in their own RGB space keep their profile.
bool keeps_its_profile(const vips::VImage& image) {
    const VipsInterpretation i = image.interpretation();
    return image.bands() >= 3 && (i == VIPS_INTERPRETATION_sRGB || i == VIPS_INTERPRETATION_RGB16 ||
                                  i == VIPS_INTERPRETATION_RGB);
}

JpegMetadata library_metadata(const vips::VImage& image, KeepMetadata keep) {
    JpegMetadata metadata;
    // Resolution as libvips writes it: dots per centimetre from pixels per millimetre.
    metadata.density_unit = 2;
    metadata.x_density = std::clamp(static_cast<int>(std::lround(image.xres() * 10)), 1, 65535);
    metadata.y_density = std::clamp(static_cast<int>(std::lround(image.yres() * 10)), 1, 65535);
    if (keeps_its_profile(image)) {
        std::string icc = blob(image, VIPS_META_ICC_NAME);
        if (is_rgb_profile(icc)) metadata.icc = std::move(icc);
    }
    if (keep == KeepMetadata::exif_and_icc_profile) {
        std::string exif = blob(image, VIPS_META_EXIF_NAME);
        if (!exif.empty() && !exif.starts_with(std::string_view("Exif\0\0", 6)))
            exif.insert(0, std::string("Exif\0\0", 6));
        if (exif.size() <= 65533) metadata.exif = std::move(exif);
    }
    return metadata;
}

// Pixels pulled from a libvips pipeline a strip at a time on the calling thread.
class VipsRows : public RowSource {
  public:
    explicit VipsRows(vips::VImage image) : image_(std::move(image)), region_(image_.region()) {}
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    const unsigned char* rows(int y, int count, std::size_t& stride) override {
        guarded([&] { region_.prepare(0, y, image_.width(), count); });
        stride = static_cast<std::size_t>(VIPS_REGION_LSKIP(region_.get_region()));
        return reinterpret_cast<const unsigned char*>(VIPS_REGION_ADDR(region_.get_region(), 0, y));
    }

  private:
    vips::VImage image_;
    vips::VRegion region_;
};

// rows copied, top to bottom, into buffer as packed RGB.
RgbImage pull_into(RowSource& rows, PixelBuffer& buffer) {
    const std::size_t row_bytes = static_cast<std::size_t>(rows.width()) * 3;
    unsigned char* pixels = buffer.reserve(row_bytes * static_cast<std::size_t>(rows.height()));
    for (int y = 0; y < rows.height(); y += PULL_ROWS) {
        const int count = std::min(PULL_ROWS, rows.height() - y);
        std::size_t stride = 0;
        const unsigned char* strip = rows.rows(y, count, stride);
        for (int i = 0; i < count; ++i) {
            std::memcpy(pixels + row_bytes * static_cast<std::size_t>(y + i), strip + stride * i,
                        row_bytes);
        }
    }
    RgbImage image;
    image.width = rows.width();
    image.height = rows.height();
    image.pixels = pixels;
    return image;
}

// The decoded pixels' share of the process's pixel budget, taken (waiting if need be) before
// any pixel memory is.
void take_budget(PixelBudget::Lease& lease, long long width, long long height) {
    check_pixel_count(width, height);
    lease = PixelBudget::Lease();  // a thread never waits on its own share
    lease = pixel_budget().acquire(width * height * 3);
}

JpegMetadata kept_metadata(const JpegHeader& header, KeepMetadata keep) {
    JpegMetadata metadata = header.metadata;
    if (!is_rgb_profile(metadata.icc)) metadata.icc.clear();
    if (keep != KeepMetadata::exif_and_icc_profile) metadata.exif.clear();
    return metadata;
}

class JpegPhoto : public Photo {
  public:
    JpegPhoto(std::unique_ptr<JpegPasses> jpeg, JpegMetadata metadata)
        : jpeg_(std::move(jpeg)), metadata_(std::move(metadata)) {}
    int width() const override { return jpeg_->width(); }
    int height() const override { return jpeg_->height(); }
    const JpegMetadata& metadata() const override { return metadata_; }
    std::unique_ptr<RowSource> pass() override { return jpeg_->pass(); }

  private:
    std::unique_ptr<JpegPasses> jpeg_;
    JpegMetadata metadata_;
};

// decode_image for data whose JPEG header, if it has one, was read already.
RgbImage decode_pixels(const std::string& data, const std::optional<JpegHeader>& header,
                       PixelBuffer& buffer, KeepMetadata keep, PixelBudget::Lease& lease) {
    if (header && header->components == 3) {
        take_budget(lease, header->width, header->height);
        RgbImage image;
        if (decode_plain_jpeg(data, *header, buffer, image)) {
            image.metadata = kept_metadata(*header, keep);
            return image;
        }
    }
    if (data.starts_with("BM")) {
        RgbImage image;
        unsigned char* pixels = nullptr;
        const bool decoded = platform::decode_bmp(data, [&](int width, int height) {
            take_budget(lease, width, height);
            image.width = width;
            image.height = height;
            pixels = buffer.reserve(static_cast<std::size_t>(width) * 3 *
                                    static_cast<std::size_t>(height));
            return pixels;
        });
        if (decoded) {
            image.pixels = pixels;
            return image;
        }
    }
    const vips::VImage source = open_image(data);
    take_budget(lease, source.width(), source.height());
    return guarded([&] {
        VipsRows rows(to_rgb8(source));
        RgbImage image = pull_into(rows, buffer);
        image.metadata = library_metadata(source, keep);
        return image;
    });
}

}  // namespace

RgbImage decode_image(const std::string& data, PixelBuffer& buffer, KeepMetadata keep,
                      PixelBudget::Lease& lease) {
    return decode_pixels(data, read_jpeg_header(data), buffer, keep, lease);
}

std::unique_ptr<Photo> decode_photo(const std::string& data, PixelBuffer& buffer, KeepMetadata keep,
                                    PixelBudget::Lease& lease, Passes passes) {
    const auto header = read_jpeg_header(data);
    if (header && header->components == 3) {
        take_budget(lease, header->width, header->height);
        auto jpeg = JpegPasses::open(data);
        if (jpeg && (jpeg->repeatable() || passes == Passes::one))
            return std::make_unique<JpegPhoto>(std::move(jpeg), kept_metadata(*header, keep));
    }
    return std::make_unique<PixelPhoto>(decode_pixels(data, header, buffer, keep, lease));
}

int library_orientation(const std::string& data) {
    try {
        const vips::VImage header = open_image(data);
        // The EXIF entry keeps values outside 1..8 that libvips' own "orientation" field folds
        // to 1.
        const char* exif_field = "exif-ifd0-Orientation";
        if (header.get_typeof(exif_field) != 0) {
            const std::string text = header.get_string(exif_field);
            char* end = nullptr;
            const long value = std::strtol(text.c_str(), &end, 10);
            return end == text.c_str() || value == 0 ? 1 : static_cast<int>(value);
        }
        if (header.get_typeof(VIPS_META_ORIENTATION) != 0) {
            const int value = header.get_int(VIPS_META_ORIENTATION);
            return value == 0 ? 1 : value;
        }
    } catch (const std::exception&) {
        vips_error_clear();
    }
    return 1;
}

}  // namespace kestrova::image
