#if defined(_WIN32)

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/system.h"

namespace fs = std::filesystem;

namespace kestrova::platform {

fs::path executable_path() {
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw std::runtime_error("Cannot find the program's own executable");
    buffer.resize(length);
    return fs::path(buffer);
}

fs::path home_dir() {
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
    const wchar_t* drive = _wgetenv(L"HOMEDRIVE");
    const wchar_t* path = _wgetenv(L"HOMEPATH");
    if (drive && path) return fs::path(std::wstring(drive) + path);
    throw std::runtime_error("Cannot find the user's home directory");
}

void set_variable_if_absent(const std::string& name, const std::string& value) {
    if (std::getenv(name.c_str()) == nullptr) _putenv_s(name.c_str(), value.c_str());
}

}  // namespace kestrova::platform

#endif
