/*
 * Decodes a BMP held in memory through a chain of Windows Imaging Component objects: stream,
 * decoder, first frame, then a converter to 24-bit pixels. The caller's reserve supplies the
 * destination once the size is known, and the converted rows are written straight into it. A
 * failing COM call becomes a std::runtime_error through check, and the holders release what was
 * acquired as the exception unwinds.
 */
#if defined(_WIN32)

#include <windows.h>
//
#include <wincodec.h>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/system_image.h"

namespace kestrova::platform {

namespace {

// Releases a COM interface when it goes.
template <class T>
class Com {
  public:
    Com() = default;
    // Two holders of one pointer would release the same reference twice, hence no copying.
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    // For an empty holder only: a pointer written through this replaces the old one without
    // releasing it.
    T** out() { return &pointer_; }
    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }

  private:
    T* pointer_ = nullptr;
};

void check(HRESULT result, const char* what) {
    if (FAILED(result)) {
        char code[16];
        // The code is added in hexadecimal: a result of 0x80004005 with what "size" gives "cannot
        // decode the BMP (size: 0x80004005)".
        std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
        throw std::runtime_error(std::string("cannot decode the BMP (") + what + ": " + code + ")");
    }
}

// COM for the calling thread, given back when the decoding is done; a thread that had it
// already (the window's, in a single-threaded apartment) keeps what it had.
class ComForThread {
  public:
    ComForThread() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ComForThread(const ComForThread&) = delete;
    ComForThread& operator=(const ComForThread&) = delete;
    ~ComForThread() {
        // S_FALSE (COM was already set up in this mode) counts as success and needs its own
        // CoUninitialize. A thread in another apartment mode gets a failure code, and
        // uninitializing then would take away a reference this object never added.
        if (SUCCEEDED(result_)) CoUninitialize();
    }

  private:
    HRESULT result_;
};

}  // namespace

bool decode_bmp(const std::string& data, const ReservePixels& reserve) {
    // The stream takes its length as a DWORD, so a larger size would be cut short by the cast
    // below.
    if (data.size() > std::numeric_limits<DWORD>::max()) {
        throw std::runtime_error("cannot decode the BMP (file too large)");
    }
    // Declared before the interface holders so that it is destroyed after them: the interfaces
    // must be released before COM is given back.
    ComForThread com;
    Com<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_PPV_ARGS(factory.out())),
          "no image codecs");
    Com<IWICStream> stream;
    check(factory->CreateStream(stream.out()), "stream");
    // WIC reads the bytes in place; data outlives the stream.
    check(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(data.data())),
                                       static_cast<DWORD>(data.size())),
          "stream");
    Com<IWICBitmapDecoder> decoder;
    check(factory->CreateDecoder(GUID_ContainerFormatBmp, nullptr, decoder.out()), "no BMP codec");
    check(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand), "not a BMP");
    Com<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, frame.out()), "no image in it");
    Com<IWICFormatConverter> converter;
    check(factory->CreateFormatConverter(converter.out()), "converter");
    // Every BMP layout (palette, 16-bit, with alpha) becomes three bytes a pixel, alpha dropped.
    check(converter->Initialize(frame.get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                nullptr, 0, WICBitmapPaletteTypeCustom),
          "colour conversion");
    UINT width = 0;
    UINT height = 0;
    check(converter->GetSize(&width, &height), "size");
    // reserve takes int, while the codec reports unsigned sizes. The check keeps the casts below
    // from turning negative.
    if (width == 0 || height == 0 || width > static_cast<UINT>(std::numeric_limits<int>::max()) ||
        height > static_cast<UINT>(std::numeric_limits<int>::max())) {
        throw std::runtime_error("cannot decode the BMP (bad size)");
    }
    unsigned char* pixels = reserve(static_cast<int>(width), static_cast<int>(height));
    // Rows are packed, without the four-byte padding of BMP files: a width of 5 gives 15 bytes,
    // not 16. The 64-bit product lets the check below see sizes beyond UINT, such as 40000 x
    // 40000, which needs 4,800,000,000 bytes.
    const unsigned long long row_bytes = 3ULL * width;
    const unsigned long long total = row_bytes * height;
    if (total > std::numeric_limits<UINT>::max()) {
        throw std::runtime_error("cannot decode the BMP (too large for the system's codecs)");
    }
    check(converter->CopyPixels(nullptr, static_cast<UINT>(row_bytes), static_cast<UINT>(total),
                                pixels),
          "pixels");
    // The converter delivers blue, green, red, so the outer bytes of each pixel change places: 10
    // 20 30 becomes 30 20 10. total is a multiple of 3, which keeps i + 2 in range.
    for (unsigned long long i = 0; i < total; i += 3) std::swap(pixels[i], pixels[i + 2]);
    return true;
}

}  // namespace kestrova::platform

#endif
