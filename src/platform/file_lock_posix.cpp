/*
 * Implements the lock with flock on a descriptor kept in handle_ for the object's lifetime.
 * Closing the descriptor in the destructor releases the lock, while the file stays on disk.
 */
#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_lock.h"
#include "text/utf8_path.h"

namespace kestrova::platform {

std::unique_ptr<FileLock> FileLock::try_lock(const std::filesystem::path& path) {
    // Not inherited by programs this one starts, which would otherwise keep the lock alive.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + utf8_of(path));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        // Only this error means that the lock is held elsewhere; others are thrown.
        if (error == EWOULDBLOCK) return nullptr;
        throw std::system_error(error, std::generic_category(), "cannot lock " + utf8_of(path));
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() {
    ::close(static_cast<int>(handle_));
}

void FileLock::write(const std::string& text) {
    const int fd = static_cast<int>(handle_);
    // Emptying the file first keeps the tail of a longer old text from surviving.
    if (::ftruncate(fd, 0) != 0) return;
    std::size_t written = 0;
    while (written < text.size()) {
        // pwrite may write only part of the text, so the loop resumes at the offset reached.
        const ssize_t n =
            ::pwrite(fd, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace kestrova::platform

#endif
