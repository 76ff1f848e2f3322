#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace kestrova {

// How a rename over a file that another program holds open is retried: on Windows such a rename
// fails until that program lets go, usually within a second. Tests replace both steps.
struct RenameRetries {
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& error)>
        rename;                                 // std::filesystem::rename when empty
    std::function<void(double seconds)> pause;  // a real sleep when empty
};

// Renames from to to, replacing to; a failure that another program's open handle may cause is
// tried again after pauses of 0.05, 0.1, 0.2, 0.4 and 0.8 s. error holds the last failure.
void rename_with_retries(const std::filesystem::path& from, const std::filesystem::path& to,
                         std::error_code& error, const RenameRetries& retries = {});

// Whole files in one call; failures throw std::runtime_error with the file system's message and
// the path, as "{reason}: '{path}'".

std::string read_whole_file(const std::filesystem::path& path);

// The same into bytes, whose memory is reused from the previous file.
void read_whole_file(const std::filesystem::path& path, std::string& bytes);

// At most the first max_bytes of a file (all of a shorter one).
std::string read_file_head(const std::filesystem::path& path, std::size_t max_bytes);

// Writes bytes to a fresh name beside target and renames it into place, so a failed write never
// leaves a partial file under target's name, and two writers that share a target never write the
// same file: each writes its own, and the last rename wins. The fresh name is short whatever
// target's name, which may already use the file system's whole name length.
// The rename waits out another program (an antivirus scan, a viewer) that holds target open, as
// rename_with_retries does.
void write_file_atomically(const std::filesystem::path& target, const std::string& bytes,
                           const RenameRetries& retries = {});

// A new empty folder "{prefix}{random}" in the system's temporary location, readable only by this
// user, removed with its content when the guard goes (or at remove()).
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string& prefix);
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() { remove(); }

    const std::filesystem::path& path() const { return path_; }
    void remove() noexcept;

  private:
    std::filesystem::path path_;
};

}  // namespace kestrova
