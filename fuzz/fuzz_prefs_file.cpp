// The preferences file may be damaged or edited by hand: reading it gives the pair or nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "settings/prefs_file.h"

namespace {
std::filesystem::path prefs;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/kestrova-fuzz-prefs-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    prefs = std::filesystem::path(folder) / "upload_prefs.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(prefs, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    kestrova::read_prefs(prefs);
    return 0;
}
