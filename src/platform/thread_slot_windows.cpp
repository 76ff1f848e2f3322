#if defined(_WIN32)

#include <windows.h>

#include <system_error>

#include "platform/thread_slot.h"

namespace kestrova::platform {

namespace {

// A thread's value and how to delete it, so one callback serves every slot.
struct Held {
    void* value;
    ThreadSlot::Deleter deleter;
};

// Fiber-local storage calls this as a thread ends (a thread that never made a fiber is its own
// one fiber), after the C++ runtime's thread-exit work, unlike a thread_local's destructor.
VOID NTAPI delete_held(PVOID held) {
    auto* record = static_cast<Held*>(held);
    if (record == nullptr) return;
    if (record->value != nullptr) record->deleter(record->value);
    delete record;
}

}  // namespace

ThreadSlot::ThreadSlot(Deleter deleter) : deleter_(deleter) {
    const DWORD index = FlsAlloc(&delete_held);
    if (index == FLS_OUT_OF_INDEXES) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot make a per-thread slot");
    }
    key_ = index;
}

ThreadSlot::~ThreadSlot() {
    FlsFree(static_cast<DWORD>(key_));
}

void* ThreadSlot::get() const {
    const auto* record = static_cast<const Held*>(FlsGetValue(static_cast<DWORD>(key_)));
    return record == nullptr ? nullptr : record->value;
}

void ThreadSlot::set(void* value) {
    auto* record = static_cast<Held*>(FlsGetValue(static_cast<DWORD>(key_)));
    if (record == nullptr) {
        record = new Held{value, deleter_};
        if (!FlsSetValue(static_cast<DWORD>(key_), record)) {
            delete record;
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "cannot fill a per-thread slot");
        }
        return;
    }
    record->value = value;
}

}  // namespace kestrova::platform

#endif
