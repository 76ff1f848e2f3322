/*
 * Answers, through one preprocessor branch or the other, whether the executable is packaged and
 * where its resources lie relative to it.
 */
#include "settings/build_mode.h"

namespace kestrova::build_mode {

#if defined(KESTROVA_PACKAGED)

bool packaged() {
    return true;
}

std::filesystem::path resource_dir_from_executable() {
    return std::filesystem::path(KESTROVA_RESOURCE_DIR).make_preferred();
}

#else

bool packaged() {
    return false;
}

std::filesystem::path resource_dir_from_executable() {
    return {};
}

#endif

}  // namespace kestrova::build_mode
