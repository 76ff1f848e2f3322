#pragma once

#include <cstddef>
#include <string>

namespace kestrova::image {

// 8-bit RGB rows handed to the encoder a strip at a time, top to bottom.
class RowSource {
  public:
    virtual ~RowSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // count rows starting at y; the pointer stays valid until the next call. stride is the
    // distance between rows in bytes.
    virtual const unsigned char* rows(int y, int count, std::size_t& stride) = 0;
};

// What a JPEG carries besides its pixels. Empty fields are not written.
struct JpegMetadata {
    int density_unit = 0;  // as in the JFIF header: 0 none, 1 per inch, 2 per centimetre
    int x_density = 1;
    int y_density = 1;
    std::string exif;  // APP1 payload, starting "Exif\0\0"
    std::string icc;   // the whole ICC profile
};

struct JpegSettings {
    int quality = 75;
    bool optimize_coding = false;
    long long limit = -1;  // give up once the output passes this many bytes; none when negative
    const JpegMetadata* metadata = nullptr;
};

// Encodes with libjpeg on the calling thread: 4:2:0 chroma, baseline, libjpeg's defaults
// otherwise. Returns false, with out cleared, when the encoding passed settings.limit; an
// encoding stopped that way is simply abandoned, no other thread is involved. Reuses out's
// memory. Throws std::runtime_error when libjpeg or the row source fails.
bool encode_jpeg_rows(RowSource& rows, const JpegSettings& settings, std::string& out);

}  // namespace kestrova::image
