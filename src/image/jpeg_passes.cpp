/*
 * Decodes a JPEG row by row through a RowSource, so that an encoder can pull pixels as it needs
 * them. open sets up the decoder, pass starts an output run, and the JpegPassRows it returns reads
 * from the shared decoder state until its destructor ends the run. Methods that call into libjpeg
 * catch its jumps and report false, which fail turns into a JpegPassError outside the setjmp.
 */
#include "image/jpeg_passes.h"

#include <stdexcept>
#include <vector>

namespace kestrova::image {

class JpegPassRows : public RowSource {
  public:
    explicit JpegPassRows(JpegPasses& jpeg)
        : jpeg_(jpeg), row_bytes_(static_cast<std::size_t>(jpeg.width()) * 3) {}
    // Closes the output run, which libjpeg needs before pass can start another.
    ~JpegPassRows() override { jpeg_.end_pass(); }
    int width() const override { return jpeg_.width(); }
    int height() const override { return jpeg_.height(); }

    const unsigned char* rows(int y, int count, std::size_t& stride) override {
        if (y < static_cast<int>(jpeg_.info_.output_scanline))
            throw std::logic_error("JPEG rows read out of order");
        strip_.resize(row_bytes_ * static_cast<std::size_t>(count));
        // Rows the caller skipped still have to be decoded in order; each lands in the start of
        // strip_ and is overwritten by the next.
        while (static_cast<int>(jpeg_.info_.output_scanline) < y) {
            if (!jpeg_.read(strip_.data(), 1)) jpeg_.fail();
        }
        if (!jpeg_.read(strip_.data(), count)) jpeg_.fail();
        stride = row_bytes_;
        return strip_.data();
    }

  private:
    JpegPasses& jpeg_;
    std::size_t row_bytes_;
    std::vector<unsigned char> strip_;
};

std::unique_ptr<JpegPasses> JpegPasses::open(const std::string& data) {
    std::unique_ptr<JpegPasses> jpeg(new JpegPasses);
    if (!jpeg->start(data)) return nullptr;
    return jpeg;
}

JpegPasses::~JpegPasses() {
    if (created_) jpeg_destroy_decompress(&info_);
}

bool JpegPasses::start(const std::string& data) {
    info_.err = use_error_jump(error_, true);
    if (setjmp(error_.back)) return false;
    jpeg_create_decompress(&info_);
    // Set as soon as there is something to free, so the destructor cleans up after every later
    // false return from start.
    created_ = true;
    jpeg_mem_src(&info_, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    jpeg_read_header(&info_, TRUE);
    const bool plain = info_.num_components == 3 &&
                       (info_.jpeg_color_space == JCS_YCbCr || info_.jpeg_color_space == JCS_RGB) &&
                       info_.data_precision == 8;
    if (!plain) return false;
    info_.out_color_space = JCS_RGB;
    // Must be set between reading the header and starting decompression, when libjpeg fixes its
    // mode.
    info_.buffered_image = jpeg_has_multiple_scans(&info_);
    jpeg_start_decompress(&info_);
    if (info_.buffered_image) {
        // Reads every scan before any output, so damage in a late scan makes open return null
        // instead of breaking a pass half-way.
        while (!jpeg_input_complete(&info_)) {
            if (jpeg_consume_input(&info_) == JPEG_SUSPENDED) return false;
        }
    }
    return true;
}

std::unique_ptr<RowSource> JpegPasses::pass() {
    if (passed_ && !repeatable()) throw std::logic_error("a baseline JPEG is read only once");
    passed_ = true;
    if (!begin_pass()) fail();
    return std::make_unique<JpegPassRows>(*this);
}

bool JpegPasses::begin_pass() {
    // A jump target dies when the function that set it returns, so begin_pass, read and end_pass
    // each set their own before calling libjpeg.
    if (setjmp(error_.back)) return false;
    // With all input consumed, input_scan_number is the last scan, so the pass shows the picture
    // in full quality.
    if (repeatable()) jpeg_start_output(&info_, info_.input_scan_number);
    return true;
}

namespace {

void read_scanlines(jpeg_decompress_struct& info, unsigned char* rows, int count) {
    const std::size_t row_bytes = static_cast<std::size_t>(info.output_width) * 3;
    for (int i = 0; i < count; ++i) {
        JSAMPROW row = rows + row_bytes * i;
        jpeg_read_scanlines(&info, &row, 1);
    }
}

}  // namespace

bool JpegPasses::read(unsigned char* rows, int count) {
    if (setjmp(error_.back)) return false;
    read_scanlines(info_, rows, count);
    return true;
}

void JpegPasses::end_pass() {
    // Runs from a destructor, so an error here is swallowed and not thrown.
    if (!repeatable() || setjmp(error_.back)) return;
    jpeg_finish_output(&info_);
}

void JpegPasses::fail() {
    throw JpegPassError(std::string("JPEG decoder: ") + error_.message);
}

}  // namespace kestrova::image
