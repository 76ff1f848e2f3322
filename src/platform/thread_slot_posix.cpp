/*
 * Keeps a per-thread pointer under a pthread key, wrapped in a heap record that carries its
 * deleter. The first set on a thread makes the record, later ones update it, and thread exit runs
 * delete_held.
 */
#if !defined(_WIN32)

#include <pthread.h>

#include <cerrno>
#include <system_error>

#include "platform/thread_slot.h"

namespace kestrova::platform {

namespace {

// A thread's value and how to delete it, so the key's one destructor serves every slot.
struct Held {
    void* value;
    ThreadSlot::Deleter deleter;
};

void delete_held(void* held) {
    auto* record = static_cast<Held*>(held);
    // pthreads has already cleared the slot for this thread, so a get from within the deleter
    // returns null.
    if (record->value != nullptr) record->deleter(record->value);
    delete record;
}

pthread_key_t key_of(unsigned long key) {
    return static_cast<pthread_key_t>(key);
}

}  // namespace

ThreadSlot::ThreadSlot(Deleter deleter) : deleter_(deleter) {
    pthread_key_t key;
    if (const int error = pthread_key_create(&key, &delete_held); error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot make a per-thread slot");
    }
    key_ = static_cast<unsigned long>(key);
}

ThreadSlot::~ThreadSlot() {
    // Deleting a key runs no destructors, so records that threads still hold are not freed here.
    pthread_key_delete(key_of(key_));
}

void* ThreadSlot::get() const {
    const auto* record = static_cast<const Held*>(pthread_getspecific(key_of(key_)));
    return record == nullptr ? nullptr : record->value;
}

void ThreadSlot::set(void* value) {
    auto* record = static_cast<Held*>(pthread_getspecific(key_of(key_)));
    if (record == nullptr) {
        record = new Held{value, deleter_};
        if (const int error = pthread_setspecific(key_of(key_), record); error != 0) {
            // Only the record is freed; on this failure the value stays with the caller.
            delete record;
            throw std::system_error(error, std::generic_category(),
                                    "cannot fill a per-thread slot");
        }
        return;
    }
    record->value = value;
}

}  // namespace kestrova::platform

#endif
