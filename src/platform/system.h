#pragma once

#include <filesystem>
#include <string>

// The few operating-system calls the engine needs, one implementation file per system family;
// nothing else in the engine includes a system header.
namespace kestrova::platform {

// The running executable's own file.
std::filesystem::path executable_path();

// The user's home directory: HOME (USERPROFILE on Windows), else the account's entry.
std::filesystem::path home_dir();

// Sets an environment variable of this process unless it is already present.
void set_variable_if_absent(const std::string& name, const std::string& value);

}  // namespace kestrova::platform
