#pragma once

#include <filesystem>
#include <string>

namespace kestrova {

// Whole files in one call; failures throw std::runtime_error with the file system's message and
// the path, as "{reason}: '{path}'".

std::string read_whole_file(const std::filesystem::path& path);

// The same into bytes, whose memory is reused from the previous file.
void read_whole_file(const std::filesystem::path& path, std::string& bytes);

// Writes bytes to a fresh name beside target and renames it into place, so a failed write never
// leaves a partial file under target's name, and two writers that share a target never write the
// same file: each writes its own, and the last rename wins. The fresh name is short whatever
// target's name, which may already use the file system's whole name length.
void write_file_atomically(const std::filesystem::path& target, const std::string& bytes);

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
