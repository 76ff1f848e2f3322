/*
 * The Windows answers to the engine's operating-system questions, compiled to nothing elsewhere.
 * Text crosses between UTF-8 and UTF-16 through fs::path in two small helpers, and the system is
 * called through its wide functions. Reading and setting a variable both go through the C runtime,
 * while environment reads the process block directly.
 */
#if defined(_WIN32)

#include <windows.h>
//
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/system.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;

namespace kestrova::platform {

namespace {

std::string utf8_of_wide(const std::wstring& text) {
    return utf8_of(fs::path(text));
}

std::wstring wide_of_utf8(const std::string& text) {
    return path_from_utf8(text).wstring();
}

}  // namespace

fs::path executable_path() {
    // 32768 units is about the longest path Windows supports, so one call is enough without a loop
    // to grow the buffer.
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw std::runtime_error("Cannot find the program's own executable");
    // The returned length leaves out the closing NUL, so this also drops the unused rest of the
    // buffer.
    buffer.resize(length);
    return fs::path(buffer);
}

fs::path home_dir() {
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return profile;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known))) {
        fs::path profile(known);
        // The shell allocates this string; it is released after the path has copied it.
        CoTaskMemFree(known);
        return profile;
    }
    // The string must be released after a failed call too; freeing null does nothing.
    CoTaskMemFree(known);
    throw std::runtime_error("Cannot find the user's home directory");
}

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> values;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return values;
    // NAME=value entries end with a NUL each, the block with an empty one. Entries that begin
    // with "=" are the shell's per-drive folders, not variables.
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring text = entry;
        // The search starts at 1, so "=C:=C:\dir" finds its second "=" and the test on the first
        // character is what rejects it.
        const auto equals = text.find(L'=', 1);
        if (text.front() == L'=' || equals == std::wstring::npos) continue;
        values.emplace(utf8_of_wide(text.substr(0, equals)), utf8_of_wide(text.substr(equals + 1)));
    }
    // The block is a copy made for this call and needs its own release function.
    FreeEnvironmentStringsW(block);
    return values;
}

std::optional<std::string> variable(const std::string& name) {
    if (const wchar_t* value = _wgetenv(wide_of_utf8(name).c_str())) {
        return utf8_of_wide(value);
    }
    return std::nullopt;
}

void set_variable_if_absent(const std::string& name, const std::string& value) {
    const std::wstring wide_name = wide_of_utf8(name);
    if (_wgetenv(wide_name.c_str()) == nullptr) {
        // The runtime passes the change on to the process block, so environment sees it too.
        _wputenv_s(wide_name.c_str(), wide_of_utf8(value).c_str());
    }
}

bool create_exclusively(const fs::path& path) {
    const int fd =
        _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
        _close(fd);
        return true;
    }
    // errno is read before anything else can overwrite it; a taken name is an ordinary answer, not
    // an error.
    if (errno == EEXIST) return false;
    throw std::system_error(errno, std::generic_category(), "cannot create " + utf8_of(path));
}

bool owned_by_this_user(const fs::path&) {
    return true;
}

void lower_thread_priority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

bool started_threads_must_lower_priority() {
    // A failed query returns a value far above normal and so gives false.
    return GetThreadPriority(GetCurrentThread()) < THREAD_PRIORITY_NORMAL;
}

std::tm local_time(std::time_t moment) {
    std::tm local{};
    // The Windows function takes the result first, the reverse of localtime_r.
    localtime_s(&local, &moment);
    return local;
}

}  // namespace kestrova::platform

#endif
