#if !defined(_WIN32)

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/system.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace fs = std::filesystem;

namespace kestrova::platform {

fs::path executable_path() {
#if defined(__APPLE__)
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        throw std::runtime_error("Cannot find the program's own executable");
    }
    return fs::path(buffer.c_str());
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

fs::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    throw std::runtime_error("Cannot find the user's home directory");
}

void set_variable_if_absent(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), /*overwrite=*/0);
}

}  // namespace kestrova::platform

#endif
