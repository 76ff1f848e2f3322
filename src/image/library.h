#pragma once

namespace kestrova::image {

// True unless tests have switched the image library off; when false every image step passes its
// bytes through untouched. Plain colour JPEGs are decoded, resized and encoded without libvips,
// so it is not started here: it loads dozens of codec modules, megabytes that a run of JPEGs
// never needs.
bool library_available();

// Starts libvips (once, from any thread) for the formats and steps that need it; false when it
// cannot start.
bool start_library();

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
