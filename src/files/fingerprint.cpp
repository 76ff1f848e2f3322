/*
 * Builds a cheap identity for a file from its size, modification time and a hash of sampled bytes.
 * fingerprint_of asks for size and time first, reads at most 128 KiB from the two ends and hands
 * size and samples to fingerprint_hash; a failed step gives no value, not a partial one.
 */
#include "files/fingerprint.h"

#include <chrono>
#include <fstream>

namespace kestrova {
namespace {

constexpr std::size_t SAMPLE_BYTES = 64 * 1024;

// 64-bit FNV-1a: the same value on every platform and compiler, unlike std::hash, which matters
// because the value is written down and read again by later runs.
uint64_t fnv1a(uint64_t hash, const std::string& bytes) {
    for (const char c : bytes) {
        // Without the cast, a byte such as 0xFF would be sign-extended where char is signed, and
        // the hash would differ there.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

uint64_t fingerprint_hash(long long size, const std::string& head, const std::string& tail) {
    return fnv1a(fnv1a(fnv1a(14695981039346656037ULL, std::to_string(size)), head), tail);
}

std::optional<SourceFingerprint> fingerprint_of(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string head(static_cast<std::size_t>(std::min<uintmax_t>(size, SAMPLE_BYTES)), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::string tail;
    if (size > SAMPLE_BYTES) {
        // Head and tail never overlap: 100 KiB gives a tail of the last 36 KiB, 200 KiB one
        // starting at 136 KiB.
        tail.resize(
            static_cast<std::size_t>(std::min<uintmax_t>(size - SAMPLE_BYTES, SAMPLE_BYTES)));
        in.seekg(static_cast<std::streamoff>(size - tail.size()));
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    }
    // A short read leaves the stream failed, so this one check covers both reads and the seek.
    if (!in) return std::nullopt;
    SourceFingerprint fingerprint;
    fingerprint.size = static_cast<long long>(size);
    fingerprint.modified = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::file_clock::to_sys(modified).time_since_epoch())
                               .count();
    fingerprint.hash = fingerprint_hash(fingerprint.size, head, tail);
    return fingerprint;
}

}  // namespace kestrova
