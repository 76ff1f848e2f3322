#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QObject>

namespace kestrova::app {

class UiInbox;

// The way back to the UI thread for threads the window starts. Threads hold it by shared_ptr, so
// it outlives the window: once the window closes it, posts are dropped instead of reaching a
// destroyed object.
class UiChannel {
  public:
    // A channel to the receiver's thread, made on that thread.
    static std::shared_ptr<UiChannel> open(QObject* receiver);

    // Queues fn to run on the receiver's thread; calls from one thread run in posting order.
    void post_to_ui(std::function<void()> fn);

    // Called by the receiver before it dies; later posts are dropped.
    void close();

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
    friend class UiInbox;
    explicit UiChannel(QObject* receiver) : receiver_(receiver) {}

    std::mutex mutex_;
    QObject* receiver_;
    UiInbox* inbox_ = nullptr;  // the receiver's child, so it goes with the receiver
    std::deque<std::function<void()>> pending_;
    std::atomic<int> alive_{0};
};

// Runs a channel's posted functions on the receiver's thread. It is woken by a queued call by
// name, which carries no data of ours through Qt's event queue: the functions pass through the
// channel's own lock, so the thread checker sees the posting thread's writes happen before the UI
// thread's reads (Qt's queue lock is invisible to it).
class UiInbox : public QObject {
    Q_OBJECT
  public:
    UiInbox(std::shared_ptr<UiChannel> channel, QObject* receiver);

    Q_INVOKABLE void run_pending();

  private:
    std::shared_ptr<UiChannel> channel_;
};

}  // namespace kestrova::app
