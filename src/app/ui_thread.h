#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QObject>

namespace kestrova::app {

// The way back to the UI thread for threads the window starts. Threads hold it by shared_ptr, so
// it outlives the window: once the window closes it, posts are dropped instead of reaching a
// destroyed object (Qt discards events still queued for a receiver that is deleted).
class UiChannel {
  public:
    explicit UiChannel(QObject* receiver) : receiver_(receiver) {}

    // Queues fn to run on the receiver's thread; calls from one thread run in posting order.
    void post_to_ui(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        if (receiver_ != nullptr) {
            QMetaObject::invokeMethod(receiver_, std::move(fn), Qt::QueuedConnection);
        }
    }

    // Called by the receiver before it dies; later posts are dropped.
    void close() {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

    // Starts fn on a detached thread that the program's end does not wait for; the count of such
    // threads still running lets main leave without tearing down what they use.
    static void start_detached(const std::shared_ptr<UiChannel>& channel,
                               std::function<void()> fn) {
        channel->alive_.fetch_add(1);
        std::thread([channel, fn = std::move(fn)] {
            fn();
            channel->alive_.fetch_sub(1);
        }).detach();
    }

    int threads_alive() const { return alive_.load(); }
    void thread_started() { alive_.fetch_add(1); }
    void thread_finished() { alive_.fetch_sub(1); }

  private:
    std::mutex mutex_;
    QObject* receiver_;
    std::atomic<int> alive_{0};
};

}  // namespace kestrova::app
