/*
 * Reads files whole or by their first bytes, and writes them by way of a temporary file renamed
 * over the target. write_file_atomically creates a randomly named part file, fills and closes it,
 * then passes it to rename_with_retries, which waits out a short hold on the target by another
 * program. Reads and writes report failure by throwing through file_error, whereas
 * rename_with_retries hands back an error code for its caller to judge. The same random names
 * serve TemporaryFolder.
 */
#include "files/file_io.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/system.h"
#include "text/utf8_path.h"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

std::string random_hex(std::size_t length) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    // A thread_local with a destructor crashes MinGW programs as threads end
    // (platform/thread_slot.h); this one has none.
    static_assert(std::is_trivially_destructible_v<std::mt19937_64>);
    // Each thread seeds a generator of its own, so no lock is needed.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 15);
    std::string text(length, '0');
    for (auto& c : text) c = DIGITS[digit(generator)];
    return text;
}

std::runtime_error file_error(const std::string& reason, const fs::path& path) {
    return std::runtime_error(reason + ": '" + utf8_of(path) + "'");
}

}  // namespace

std::string read_whole_file(const fs::path& path) {
    std::string bytes;
    read_whole_file(path, bytes);
    return bytes;
}

// Opening at the end makes tellg() the file's size. If opening fails, bytes keeps its old content;
// if the read falls short, it has already been resized and overwritten, so a caller must not use
// it after an exception.
void read_whole_file(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw file_error(std::strerror(errno), path);
    const auto size = in.tellg();
    if (size < 0) throw file_error("Could not find the size", path);
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!bytes.empty() && !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw file_error("Could not read all of the file", path);
    }
}

std::string read_file_head(const fs::path& path, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw file_error(std::strerror(errno), path);
    std::string bytes(max_bytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(max_bytes));
    // A file shorter than max_bytes sets the end and fail flags but not bad, so it is no error:
    // asked for 16 bytes of a 10-byte file, this returns 10.
    if (in.bad()) throw file_error("Could not read the file", path);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

namespace {

// Five pauses allow six attempts and 1.55 seconds of waiting in all.
constexpr double RENAME_PAUSES_SECONDS[] = {0.05, 0.1, 0.2, 0.4, 0.8};

// What a program holding the target open causes, as opposed to a failure that lasts.
bool may_pass(const std::error_code& error) {
#if defined(_WIN32)
    constexpr int SHARING_VIOLATION = 32;
    constexpr int LOCK_VIOLATION = 33;
    if (error.category() == std::system_category() &&
        (error.value() == SHARING_VIOLATION || error.value() == LOCK_VIOLATION)) {
        return true;
    }
#endif
    // Permission denied can also be lasting; such a failure is reported only after all the pauses.
    return error == std::errc::permission_denied || error == std::errc::device_or_resource_busy ||
           error == std::errc::text_file_busy;
}

}  // namespace

// Never throws for a failed rename: error holds the outcome of the last attempt, and is clear on
// success. The hooks in retries, where set, take the place of the real rename and the real sleep.
void rename_with_retries(const fs::path& from, const fs::path& to, std::error_code& error,
                         const RenameRetries& retries) {
    const auto rename = [&] {
        error.clear();
        if (retries.rename) {
            retries.rename(from, to, error);
        } else {
            fs::rename(from, to, error);
        }
    };
    rename();
    for (const double seconds : RENAME_PAUSES_SECONDS) {
        if (!error || !may_pass(error)) return;
        if (retries.pause) {
            retries.pause(seconds);
        } else {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
        rename();
    }
}

void write_file_atomically(const fs::path& target, const std::string& bytes,
                           const RenameRetries& retries) {
    fs::path part;
    bool created = false;
    for (int tries = 0; tries < 100 && !created; ++tries) {
        // The same folder as target keeps the rename within one file system. The name is 18
        // characters long, and its leading dot makes is_writer_temporary recognise it.
        part = target.parent_path() / ("." + random_hex(12) + ".part");
        try {
            // A false result leads to another random name, up to 100 in all; a system_error ends
            // the attempt at once.
            created = platform::create_exclusively(part);  // never someone else's file
        } catch (const std::system_error& error) {
            throw file_error(error.code().message(), target);
        }
    }
    if (!created) throw file_error("No free temporary name", target);
    std::string failure;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a disk that fills up at this point is
        // noticed; the destructor would lose that error. The file must also be closed before the
        // rename, as Windows may refuse to move an open one.
        if (out) out.close();
        if (!out) failure = std::strerror(errno);
    }
    std::error_code error;
    if (failure.empty()) rename_with_retries(part, target, error, retries);
    if (!failure.empty() || error) {
        std::error_code ignored;
        // A separate error code keeps the original reason for the message below.
        fs::remove(part, ignored);
        throw file_error(failure.empty() ? error.message() : failure, target);
    }
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    const fs::path base = fs::temp_directory_path();
    for (int tries = 0; tries < 100; ++tries) {
        fs::path candidate = base / (prefix + random_hex(12));
        std::error_code error;
        // Returns false without an error if the folder already exists, so the loop tries another
        // name; any error but file_exists ends it.
        if (fs::create_directory(candidate, error)) {
            path_ = std::move(candidate);
            fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, error);
            return;
        }
        if (error && error != std::errc::file_exists) {
            throw std::runtime_error("Could not create a temporary folder in " + utf8_of(base) +
                                     ": " + error.message());
        }
    }
    throw std::runtime_error("Could not create a temporary folder in " + utf8_of(base));
}

void TemporaryFolder::remove() noexcept {
    // An empty path marks a folder already removed, so the destructor does nothing after an
    // explicit remove().
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace kestrova
