// macOS: a power assertion that keeps the system from idle sleep.
#include <IOKit/pwr_mgt/IOPMLib.h>

#include "app/keep_awake.h"

namespace kestrova::app {

namespace {

// Holds at most one IOKit power assertion: hold drops the previous one before it asks for another,
// and the destructor drops the last. kIOPMNullAssertionID marks that none is held, which makes
// release harmless to repeat.
class AssertionKeepAwake : public KeepAwake {
  public:
    ~AssertionKeepAwake() override { release(); }

    void hold(const QString& why) override {
        release();
        const CFStringRef reason = why.toCFString();
        if (IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleSystemSleep,
                                        kIOPMAssertionLevelOn, reason,
                                        &assertion_) != kIOReturnSuccess) {
            // After a failure the id must read as none, or release would pass on an invalid one.
            assertion_ = kIOPMNullAssertionID;
        }
        // toCFString hands over ownership, so the string is released on success and failure alike.
        CFRelease(reason);
    }

    void release() override {
        if (assertion_ == kIOPMNullAssertionID) return;
        IOPMAssertionRelease(assertion_);
        assertion_ = kIOPMNullAssertionID;
    }

  private:
    IOPMAssertionID assertion_ = kIOPMNullAssertionID;
};

}  // namespace

std::shared_ptr<KeepAwake> make_keep_awake() {
    return std::make_shared<AssertionKeepAwake>();
}

}  // namespace kestrova::app
