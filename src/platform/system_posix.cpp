/*
 * The POSIX answers to the engine's operating-system questions, compiled to nothing on Windows.
 * The calls share no state of their own and work on the process environment, the file system and
 * the calling thread. home_dir reads HOME through variable, so both see the same environment.
 * Failures to find a path or create a file throw, while a missing variable or a refused priority
 * change does not.
 */
#if !defined(_WIN32)

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/system.h"
#include "text/utf8_path.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <pthread.h>
#elif defined(__linux__)
#include <sys/syscall.h>
#endif

// POSIX leaves it to the program to declare this array; its end is marked by a null pointer.
extern char** environ;

namespace fs = std::filesystem;

namespace kestrova::platform {

namespace {

// Nice value for background work: low enough to yield to the window, not so low that a run
// crawls on a busy machine.
constexpr int BACKGROUND_NICE = 5;

}  // namespace

fs::path executable_path() {
#if defined(__APPLE__)
    uint32_t size = 0;
    // With a size of 0 the call copies nothing and stores the needed length in size, which the
    // second call then fills.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        throw std::runtime_error("Cannot find the program's own executable");
    }
    // The size includes the closing NUL, so going through c_str keeps it out of the path.
    return path_from_utf8(buffer.c_str());
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

fs::path home_dir() {
    // An empty HOME counts as unset and falls through to the account's entry.
    if (auto home = variable("HOME"); home && !home->empty()) return path_from_utf8(*home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return path_from_utf8(entry->pw_dir);
    }
    throw std::runtime_error("Cannot find the user's home directory");
}

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        // Only the first "=" splits, so "A=b=c" gives A the value "b=c".
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        values.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return values;
}

std::optional<std::string> variable(const std::string& name) {
    // A variable set to nothing gives an empty string, not nullopt.
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    return std::nullopt;
}

void set_variable_if_absent(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), /*overwrite=*/0);
}

bool create_exclusively(const fs::path& path) {
    // O_EXCL makes the check and the creation one atomic step, so of two processes racing for a
    // name only one gets true.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST) return false;
    throw std::system_error(errno, std::generic_category(), "cannot create " + utf8_of(path));
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

bool owned_by_this_user(const fs::path& path) {
    struct stat info {};
    // A path that cannot be examined, a missing one included, counts as not owned.
    return ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

void lower_thread_priority() {
#if defined(__linux__)
    // Linux keeps a nice value per thread; threads started from here take it over.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), BACKGROUND_NICE);
#elif defined(__APPLE__)
    pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
#endif
}

bool started_threads_must_lower_priority() {
    return false;  // a started thread takes over its creator's nice value or QoS class
}

}  // namespace kestrova::platform

#endif
