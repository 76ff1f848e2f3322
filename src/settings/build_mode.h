#pragma once

#include <filesystem>

// Facts fixed when an executable is built. The engine library holds the development run's answers;
// a packaged executable links its own copy of build_mode.cpp, built with KESTROVA_PACKAGED, and
// the linker takes that copy instead of the library's (see src/CMakeLists.txt).
namespace kestrova::build_mode {

// True in a packaged executable.
bool packaged();

// The resource directory relative to the packaged executable's directory ("../share/kestrova"
// on Linux, "../Resources" in a macOS bundle, "resources" on Windows); empty in a development run.
std::filesystem::path resource_dir_from_executable();

}  // namespace kestrova::build_mode
