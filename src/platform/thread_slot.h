#pragma once

namespace kestrova::platform {

// One pointer per thread whose object is deleted on that thread as it ends. It stands in for a
// thread_local with a destructor: MinGW-w64's emulated TLS frees a thread_local's storage before
// running its destructor, so such a thread_local crashes a Windows program as a thread exits.
class ThreadSlot {
  public:
    using Deleter = void (*)(void*);
    // deleter runs as each thread ends, for that thread's value when it is not null.
    explicit ThreadSlot(Deleter deleter);
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;
    // Frees the slot. Whether values still held are deleted then depends on the system, so a slot
    // that threads use normally lives as long as the process.
    ~ThreadSlot();

    void* get() const;
    // Replaces the calling thread's value; the previous one is not deleted.
    void set(void* value);

  private:
    Deleter deleter_;
    unsigned long key_ = 0;
};

// The calling thread's own T, made on first use and deleted as the thread ends.
template <class T>
class ThreadOwned {
  public:
    ThreadOwned() : slot_(&destroy) {}

    T& get() {
        auto* value = static_cast<T*>(slot_.get());
        if (value == nullptr) {
            value = new T();
            slot_.set(value);
        }
        return *value;
    }

  private:
    static void destroy(void* value) { delete static_cast<T*>(value); }

    ThreadSlot slot_;
};

}  // namespace kestrova::platform
