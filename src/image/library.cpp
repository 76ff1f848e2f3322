#include "image/library.h"

#include <atomic>
#include <mutex>

#include <vips/vips8>

namespace kestrova::image {
namespace {

std::atomic<bool> g_forced_unavailable{false};

}  // namespace

bool start_library() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        if (VIPS_INIT("kestrova") != 0) {
            vips_error_clear();
            return;
        }
        // Uploads already run one photo per worker thread, so libvips threads inside one photo
        // would only add scheduling overhead on a machine whose cores are busy anyway.
        vips_concurrency_set(1);
        // The operation cache would keep decoded photos alive between calls; memory must stay at
        // about one decoded image per worker.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        ok = true;
    });
    return ok;
}

bool library_available() {
    return !g_forced_unavailable.load();
}

ScopedLibraryUnavailable::ScopedLibraryUnavailable() {
    g_forced_unavailable.store(true);
}
ScopedLibraryUnavailable::~ScopedLibraryUnavailable() {
    g_forced_unavailable.store(false);
}

}  // namespace kestrova::image
