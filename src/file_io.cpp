/*
 * Reads and writes whole files and manages a temporary folder, turning failures into exceptions.
 * Writing goes through a randomly named file beside the target that is renamed only once it is
 * complete. The same random names serve the temporary folder, whose guard object owns the
 * directory until it is removed.
 */
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace kestrova {

namespace fs = std::filesystem;

namespace {

std::string random_hex(std::size_t length) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    // One generator per thread, seeded on first use, so concurrent callers need no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 15);
    std::string text(length, '0');
    for (auto& c : text) c = DIGITS[digit(generator)];
    return text;
}

std::runtime_error file_error(const std::string& reason, const fs::path& path) {
    return std::runtime_error(reason + ": '" + path.string() + "'");
}

}  // namespace

std::string read_whole_file(const fs::path& path) {
    std::string bytes;
    read_whole_file(path, bytes);
    return bytes;
}

void read_whole_file(const fs::path& path, std::string& bytes) {
    // Opened at the end so that tellg() gives the size; the position must go back to the start
    // before reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw file_error(std::strerror(errno), path);
    const auto size = in.tellg();
    if (size < 0) throw file_error("Could not find the size", path);
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    // An empty file is already complete after the resize, so the read is skipped.
    if (!bytes.empty() && !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw file_error("Could not read all of the file", path);
    }
}

void write_file_atomically(const fs::path& target, const std::string& bytes) {
    fs::path part;
    std::FILE* file = nullptr;
    for (int tries = 0; tries < 100 && !file; ++tries) {
        // Placed in the target's own folder because a rename cannot replace a file across file
        // systems.
        part = target.parent_path() / ("." + random_hex(12) + ".part");
        file = std::fopen(part.string().c_str(), "wbx");  // exclusive: never someone else's file
        // Only a name already taken is worth another try; a missing folder or denied access would
        // fail the same way each time.
        if (!file && errno != EEXIST) break;
    }
    if (!file) throw file_error(std::strerror(errno), target);
    int failure = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) failure = errno;
    // Closed even after a failed write, to release the handle. Closing flushes buffered bytes and
    // can fail itself, but the first error is the one kept.
    if (std::fclose(file) != 0 && failure == 0) failure = errno;
    std::error_code error;
    if (failure == 0) fs::rename(part, target, error);
    if (failure != 0 || error) {
        std::error_code ignored;
        fs::remove(part, ignored);
        throw file_error(failure != 0 ? std::strerror(failure) : error.message(), target);
    }
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    const fs::path base = fs::temp_directory_path();
    for (int tries = 0; tries < 100; ++tries) {
        fs::path candidate = base / (prefix + random_hex(12));
        std::error_code error;
        // For a directory that already exists this returns false without an error, so the loop
        // simply tries another name.
        if (fs::create_directory(candidate, error)) {
            path_ = std::move(candidate);
            fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, error);
            return;
        }
        if (error && error != std::errc::file_exists) {
            throw std::runtime_error("Could not create a temporary folder in " + base.string() +
                                     ": " + error.message());
        }
    }
    throw std::runtime_error("Could not create a temporary folder in " + base.string());
}

void TemporaryFolder::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    // An empty path marks the folder as gone, so the destructor does nothing after an explicit
    // remove().
    path_.clear();
}

}  // namespace kestrova
