#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "image/jpeg_error.h"
#include "image/pixels.h"

namespace kestrova::image {

// libjpeg's error or warning part-way through a pass.
struct JpegPassError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A plain colour JPEG (three components, YCbCr or RGB, 8-bit) decoded by libjpeg as its rows are
// read, instead of into a pixel buffer. A progressive one has every scan read up front into
// libjpeg's coefficient memory, which it needs anyway, and its rows come from there as often as
// asked: a pass costs a small part of reading the scans, and the photo's decoded pixels are never
// held besides. A baseline one is read once, top to bottom, with a few rows in memory.
class JpegPasses {
  public:
    // No value for any other JPEG and for data that libjpeg reports an error or even a warning
    // about (the caller hands those to libvips). data must outlive the result.
    static std::unique_ptr<JpegPasses> open(const std::string& data);
    ~JpegPasses();
    JpegPasses(const JpegPasses&) = delete;
    JpegPasses& operator=(const JpegPasses&) = delete;

    int width() const { return static_cast<int>(info_.output_width); }
    int height() const { return static_cast<int>(info_.output_height); }
    // Whether pass() may be called more than once.
    bool repeatable() const { return info_.buffered_image != 0; }

    // The rows from the top; the previous pass must be gone. Reading them throws JpegPassError.
    std::unique_ptr<RowSource> pass();

  private:
    friend class JpegPassRows;
    JpegPasses() = default;
    bool start(const std::string& data);
    bool begin_pass();
    bool read(unsigned char* rows, int count);
    void end_pass();
    [[noreturn]] void fail();

    jpeg_decompress_struct info_{};
    JpegErrorJump error_{};
    bool created_ = false;
    bool passed_ = false;
};

}  // namespace kestrova::image
