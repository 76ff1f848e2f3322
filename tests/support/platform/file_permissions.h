#pragma once

// Folders a test can make unreadable even when the tests run as root (as CI does).
namespace kestrova::testing {

// While it lives, the calling thread, and every thread it starts meanwhile, reads and searches
// folders only as their permission bits allow, as root too: root's power to pass them (on Linux
// the capabilities CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH) is set aside and given back at the
// end. Threads started before keep it.
class FilePermissionsEnforced {
  public:
    FilePermissionsEnforced();
    ~FilePermissionsEnforced();
    FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
    FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;

    // False when the power could not be set aside: permission bits do not bind this thread.
    bool holds() const { return holds_; }

  private:
    bool set_aside_ = false;
    bool holds_ = false;
};

}  // namespace kestrova::testing
