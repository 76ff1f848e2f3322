/*
 * Provides the hashing, file and text helpers that the store builds on. Files are read whole into
 * memory and written by way of a scratch file that is renamed into place. The UTF-8 check and the
 * UTF-8 repair share one routine that measures the sequence at a position, so they agree on what
 * counts as bad. The only changing state is an atomic counter for scratch names.
 */
#include "util.h"

#include <openssl/evp.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace stand_in {

namespace {

std::string to_hex(const unsigned char* data, unsigned int size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, so the byte 0x0a becomes "0a" and each byte gives exactly two digits.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    // Sized for the largest digest OpenSSL offers; SHA-256 fills 32 bytes, which gives 64 hex
    // digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return to_hex(digest, size);
}

std::string sha256_hex_of_file(const std::filesystem::path& path) {
    return sha256_hex(read_file(path));
}

std::string image_media_type(const std::filesystem::path& name) {
    static const std::map<std::string, std::string> types = {
        {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"}, {".jfif", "image/jpeg"},
        {".png", "image/png"},   {".gif", "image/gif"},   {".bmp", "image/bmp"},
        {".tif", "image/tiff"},  {".tiff", "image/tiff"}, {".webp", "image/webp"},
        {".heic", "image/heic"}, {".heif", "image/heif"},
    };
    // Judges by extension alone, in any case: "A.JPG" is image/jpeg, and a name without an
    // extension gives "".
    auto found = types.find(lower(name.extension().string()));
    return found == types.end() ? "" : found->second;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path.string());
    std::ostringstream content;
    // An empty file sets the fail bit on `content`, not on `in`, and still returns an empty
    // string.
    content << in.rdbuf();
    return content.str();
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           const std::filesystem::path& scratch_dir) {
    static std::atomic<unsigned long> counter{0};
    std::filesystem::create_directories(scratch_dir);
    std::filesystem::create_directories(path.parent_path());
    // The process id separates processes and the counter separates threads, so two writers never
    // share a scratch file.
    auto temp = scratch_dir /
                ("part-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    {
        // The enclosing scope closes the stream, and so flushes it, before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("Cannot write " + temp.string());
    }
    std::filesystem::rename(temp, path);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(std::string_view text) {
    auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead >> 5) == 0x6) {
        extra = 1;
    } else if ((lead >> 4) == 0xe) {
        extra = 2;
    } else if ((lead >> 3) == 0x1e) {
        extra = 3;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text: 0xC3 as the last byte leaves 1, which is not more
    // than `extra`.
    if (text.size() - i <= extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        // Each following byte must start with the bits 10.
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return 0;
    }
    return extra + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto length = utf8_sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto length = utf8_sequence_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Moves on by one byte only, so valid text right after a bad byte is kept. A trailing
            // "\xE2\x82" therefore yields two replacement marks.
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace stand_in
