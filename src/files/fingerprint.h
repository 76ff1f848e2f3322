#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrova {

// What tells one photo file from another of the same name without reading all of it: its size,
// its modification time and a hash of its first and last 64 KiB. Two photos from different
// camera bodies differ in all three; a copy of one photo (another card reader, another
// computer) keeps size and hash though its time may change.
struct SourceFingerprint {
    long long size = 0;
    long long modified = 0;  // seconds since the Unix epoch
    uint64_t hash = 0;

    // The same photo: size and content; the time alone changes when a file is copied.
    bool same_photo(const SourceFingerprint& other) const {
        return size == other.size && hash == other.hash;
    }
};

// No value when the file cannot be read.
std::optional<SourceFingerprint> fingerprint_of(const std::filesystem::path& file);

// The hash fingerprint_of uses, of size and the bytes head and tail.
uint64_t fingerprint_hash(long long size, const std::string& head, const std::string& tail);

}  // namespace kestrova
