#include "ui_thread.h"

namespace kestrova::app {

std::shared_ptr<UiChannel> UiChannel::open(QObject* receiver) {
    std::shared_ptr<UiChannel> channel(new UiChannel(receiver));
    channel->inbox_ = new UiInbox(channel, receiver);
    return channel;
}

void UiChannel::post_to_ui(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (receiver_ == nullptr) return;
    pending_.push_back(std::move(fn));
    // One wake-up runs every post made before it gets its turn.
    if (pending_.size() == 1)
        QMetaObject::invokeMethod(inbox_, "run_pending", Qt::QueuedConnection);
}

void UiChannel::close() {
    std::deque<std::function<void()>> dropped;  // freed outside the lock
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
    dropped.swap(pending_);
}

UiInbox::UiInbox(std::shared_ptr<UiChannel> channel, QObject* receiver)
    : QObject(receiver), channel_(std::move(channel)) {}

// Runs the functions posted before this wake-up; later ones bring their own, so the event loop
// gets its turn between batches.
void UiInbox::run_pending() {
    // Held here, as a posted function may close the window and with it this inbox.
    const std::shared_ptr<UiChannel> channel = channel_;
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(channel->mutex_);
        batch.swap(channel->pending_);
    }
    for (auto& fn : batch) {
        {
            std::lock_guard lock(channel->mutex_);
            if (channel->receiver_ == nullptr) return;
        }
        fn();
    }
}

}  // namespace kestrova::app
