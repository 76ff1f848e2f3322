#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// The few operating-system calls the engine needs, one implementation file per system family;
// nothing else in the engine includes a system header. Text in and out is UTF-8 (the wide API
// on Windows, so a name outside the narrow code page survives).
namespace kestrova::platform {

// The running executable's own file.
std::filesystem::path executable_path();

// The user's home directory: HOME (the profile folder on Windows), else the account's entry.
std::filesystem::path home_dir();

// The process's environment, every variable once.
std::map<std::string, std::string> environment();

// One environment variable, when it is set.
std::optional<std::string> variable(const std::string& name);

// Sets an environment variable of this process unless it is already present.
void set_variable_if_absent(const std::string& name, const std::string& value);

// Creates an empty file at path only if nothing is there (not even a dangling link): false when
// the name is taken, std::system_error for any other failure.
bool create_exclusively(const std::filesystem::path& path);

// Whether this user owns the file or folder itself (a link is not followed). Always true on
// Windows, whose temporary location is per user.
bool owned_by_this_user(const std::filesystem::path& path);

// Lowers the calling thread's scheduling priority, so bulk work leaves the window responsive.
// Best effort: a refusal changes nothing.
void lower_thread_priority();

// True when the calling thread's priority was lowered and threads it starts do not take that
// over (Windows): such threads lower their own.
bool started_threads_must_lower_priority();

// The local calendar time of a moment.
std::tm local_time(std::time_t moment);

}  // namespace kestrova::platform
