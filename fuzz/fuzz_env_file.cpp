// The .env file is written by hand: any bytes in it must give settings or one clear error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "settings/config.h"

// The reader looks for .env in the working directory: work in a folder of our own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/kestrova-fuzz-env-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(".env", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        kestrova::config::load_settings({});
    } catch (const std::runtime_error&) {
    }
    return 0;
}
