#pragma once

namespace kestrova::image {

// True when libvips initialised (once, on first use, from any thread) and tests have not
// switched it off. When false every image step passes its bytes through untouched.
bool library_available();

// Test switch: pretend libvips failed to initialise. Lives until destroyed; not nestable across
// threads (tests use it from their own thread while no worker runs).
class ScopedLibraryUnavailable {
  public:
    ScopedLibraryUnavailable();
    ~ScopedLibraryUnavailable();
    ScopedLibraryUnavailable(const ScopedLibraryUnavailable&) = delete;
    ScopedLibraryUnavailable& operator=(const ScopedLibraryUnavailable&) = delete;
};

}  // namespace kestrova::image
