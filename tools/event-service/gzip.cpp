/*
 * Compresses data into a gzip string held in memory. Both public functions share one deflate loop
 * and differ only in the callback that fills each input chunk, so a long run of zeros never has to
 * exist uncompressed as a whole.
 */
#include "gzip.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace stand_in {

namespace {

// Feeds `count` bytes, produced by `fill` one chunk at a time, through a gzip deflater.
template <typename Fill>
std::string deflate_chunks(std::uint64_t count, Fill fill) {
    z_stream stream{};
    // 15 window bits + 16 asks zlib for the gzip wrapper instead of the zlib one.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("gzip: cannot start the deflater");
    }
    std::string out;
    std::vector<unsigned char> input(1 << 20);
    std::vector<unsigned char> output(1 << 16);
    std::uint64_t fed = 0;
    int flush = Z_NO_FLUSH;
    do {
        // For 2,500,000 bytes the chunks are 1,048,576 twice, then 402,848, and that last one
        // switches to Z_FINISH. A count of 0 still makes one pass, which writes a complete gzip
        // stream of nothing.
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), count - fed));
        fill(input.data(), fed, chunk);
        fed += chunk;
        flush = fed == count ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(chunk);
        // A full output buffer may mean more is pending, so deflate runs again; space left over
        // shows this chunk is used up and `input` can be refilled.
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(output.data()),
                       output.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

}  // namespace

std::string gzip(const std::string& bytes) {
    return deflate_chunks(bytes.size(), [&](unsigned char* to, std::uint64_t from, std::size_t n) {
        std::copy_n(bytes.data() + from, n, to);
    });
}

std::string gzip_of_zeros(std::uint64_t count) {
    return deflate_chunks(
        count, [](unsigned char* to, std::uint64_t, std::size_t n) { std::fill_n(to, n, 0); });
}

}  // namespace stand_in
