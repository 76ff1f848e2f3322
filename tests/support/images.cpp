#include "support/images.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/library.h"

namespace kestrova::testing {
namespace {

void ensure_vips() {
    if (!image::library_available()) throw std::runtime_error("libvips is not available");
}

std::string take_blob(VipsBlob* blob) {
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    std::string bytes(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

}  // namespace

vips::VImage photo_image(int width, int height, int seed) {
    ensure_vips();
    std::vector<vips::VImage> bands;
    for (int b = 0; b < 3; ++b) {
        auto opt = [&](int cell, int s) {
            return vips::VImage::option()->set("cell_size", cell)->set("seed", seed * 31 + s);
        };
        vips::VImage shapes = vips::VImage::perlin(width, height, opt(48, b)).linear(90, 128);
        vips::VImage texture = vips::VImage::perlin(width, height, opt(4, b + 7)).linear(35, 0);
        vips::VImage noise = vips::VImage::gaussnoise(
            width, height, vips::VImage::option()->set("sigma", 10)->set("seed", seed + b));
        bands.push_back((shapes + texture + noise).cast(VIPS_FORMAT_UCHAR));
    }
    return vips::VImage::bandjoin(bands)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

vips::VImage noise_image(int width, int height, int seed) {
    ensure_vips();
    std::vector<vips::VImage> bands;
    for (int b = 0; b < 3; ++b) {
        bands.push_back(vips::VImage::gaussnoise(width, height,
                                                 vips::VImage::option()
                                                     ->set("sigma", 80)
                                                     ->set("mean", 128)
                                                     ->set("seed", seed * 3 + b))
                            .cast(VIPS_FORMAT_UCHAR));
    }
    return vips::VImage::bandjoin(bands)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

std::string jpeg_bytes(const vips::VImage& image, int quality) {
    ensure_vips();
    return take_blob(
        image.jpegsave_buffer(vips::VImage::option()->set("Q", quality)->set("strip", true)));
}

std::string encode_as(const vips::VImage& image, const std::string& suffix) {
    ensure_vips();
    if (suffix == ".bmp") {
        return take_blob(image.magicksave_buffer(vips::VImage::option()->set("format", "bmp")));
    }
    if (suffix == ".heic") {
        return take_blob(
            image.heifsave_buffer(vips::VImage::option()
                                      ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)
                                      ->set("effort", 0)));
    }
    void* data = nullptr;
    size_t length = 0;
    image.write_to_buffer(suffix.c_str(), &data, &length);
    std::string bytes(static_cast<const char*>(data), length);
    g_free(data);
    return bytes;
}

std::string palette_png(const vips::VImage& image) {
    ensure_vips();
    return take_blob(image.pngsave_buffer(vips::VImage::option()->set("palette", true)));
}

std::string with_exif_orientation(const std::string& jpeg, int value) {
    // Big-endian TIFF header, one IFD entry: tag 274, type SHORT, count 1, value.
    const std::string tiff =
        std::string("MM\0\x2a\0\0\0\x08", 8) + std::string("\0\x01", 2) +
        std::string("\x01\x12\0\x03\0\0\0\x01", 8) +
        std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)} +
        std::string("\0\0", 2) + std::string("\0\0\0\0", 4);
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    const size_t length = app1.size() + 2;
    const std::string segment =
        std::string("\xff\xe1", 2) +
        std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xff)} + app1;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

std::string with_claimed_size(const std::string& jpeg, int width, int height) {
    std::string out = jpeg;
    for (size_t i = 2; i + 9 < out.size();) {
        if (static_cast<unsigned char>(out[i]) != 0xff) throw std::runtime_error("bad JPEG marker");
        const unsigned char marker = static_cast<unsigned char>(out[i + 1]);
        const size_t length =
            (static_cast<unsigned char>(out[i + 2]) << 8) | static_cast<unsigned char>(out[i + 3]);
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) {
            out[i + 5] = static_cast<char>(height >> 8);
            out[i + 6] = static_cast<char>(height & 0xff);
            out[i + 7] = static_cast<char>(width >> 8);
            out[i + 8] = static_cast<char>(width & 0xff);
            return out;
        }
        i += 2 + length;
    }
    throw std::runtime_error("no JPEG frame header found");
}

ImageInfo inspect(const std::string& bytes) {
    ensure_vips();
    vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    ImageInfo info;
    info.width = image.width();
    info.height = image.height();
    info.bands = image.bands();
    info.format = image.format();
    info.interpretation = image.interpretation();
    info.loader = image.get_typeof("vips-loader") ? image.get_string("vips-loader") : "";
    info.has_exif = image.get_typeof("exif-data") != 0;
    return info;
}

vips::VImage decode(const std::string& bytes) {
    ensure_vips();
    return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

double mean_difference(const vips::VImage& a, const vips::VImage& b) {
    return (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT)).abs().avg();
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kestrova::testing
