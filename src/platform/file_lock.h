#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kestrova::platform {

// An exclusive lock on a file, held by this process for as long as the object lives. The system
// lets it go when the process ends in any way (a crash, kill -9, a power cut), so a lock is never
// left behind by a holder that died. The file's text says who holds it; others may read it while
// the lock is held.
class FileLock {
  public:
    // The lock on path (created when missing), or nullptr when another process holds it;
    // std::system_error when the file cannot be opened at all.
    static std::unique_ptr<FileLock> try_lock(const std::filesystem::path& path);

    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Replaces the file's text. Best effort: the lock holds whether or not the text is written.
    void write(const std::string& text);

  private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace kestrova::platform
