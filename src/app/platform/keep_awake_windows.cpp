// Windows: a power request that keeps the system (not the display) awake.
#include <windows.h>

#include "app/keep_awake.h"

namespace kestrova::app {

namespace {

// Holds at most one Windows power request: hold releases the old one before creating the next, and
// the destructor releases the last. INVALID_HANDLE_VALUE marks that none is held, so release can
// be repeated.
class PowerRequestKeepAwake : public KeepAwake {
  public:
    ~PowerRequestKeepAwake() override { release(); }

    void hold(const QString& why) override {
        release();
        std::wstring reason = why.toStdWString();
        REASON_CONTEXT context{};
        context.Version = POWER_REQUEST_CONTEXT_VERSION;
        context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
        // The field takes a non-const pointer, hence the local wstring, which must live until
        // PowerCreateRequest returns.
        context.Reason.SimpleReasonString = reason.data();
        request_ = PowerCreateRequest(&context);
        // A failed creation already leaves the "none held" value, so release later does nothing.
        if (request_ == INVALID_HANDLE_VALUE) return;
        PowerSetRequest(request_, PowerRequestSystemRequired);
    }

    void release() override {
        if (request_ == INVALID_HANDLE_VALUE) return;
        PowerClearRequest(request_, PowerRequestSystemRequired);
        CloseHandle(request_);
        request_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE request_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::shared_ptr<KeepAwake> make_keep_awake() {
    return std::make_shared<PowerRequestKeepAwake>();
}

}  // namespace kestrova::app
