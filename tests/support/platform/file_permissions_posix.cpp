/*
 * Clears root's overriding capabilities from the calling thread's effective set, then reads the
 * set again, so holds() reports the kernel's answer and not the attempt. Off Linux nothing is
 * changed: holds() just tells whether the user is other than root.
 */
#include "support/platform/file_permissions.h"

#include <unistd.h>

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace kestrova::testing {

namespace {

#if defined(__linux__)
// Capabilities are per thread; pid 0 names the calling one. Both fit in the first 32 bits.
constexpr unsigned OVERRIDES = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

bool overrides_effective() {
    Capabilities caps;
    // A failed read counts as still effective, so holds() errs towards false.
    return syscall(SYS_capget, &caps.header, caps.data) != 0 ||
           (caps.data[0].effective & OVERRIDES) != 0;
}

bool set_overrides(bool on) {
    Capabilities caps;
    if (syscall(SYS_capget, &caps.header, caps.data) != 0) return false;
    // capset refuses effective bits outside the permitted set, hence the mask.
    if (on)
        caps.data[0].effective |= OVERRIDES & caps.data[0].permitted;
    else
        caps.data[0].effective &= ~OVERRIDES;
    return syscall(SYS_capset, &caps.header, caps.data) == 0;
}
#endif

}  // namespace

FilePermissionsEnforced::FilePermissionsEnforced() {
#if defined(__linux__)
    // Remembered so that the destructor raises nothing this object did not clear.
    set_aside_ = overrides_effective() && set_overrides(false);
    holds_ = !overrides_effective();
#else
    holds_ = geteuid() != 0;
#endif
}

FilePermissionsEnforced::~FilePermissionsEnforced() {
#if defined(__linux__)
    if (set_aside_) set_overrides(true);
#endif
}

}  // namespace kestrova::testing
