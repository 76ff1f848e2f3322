#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/system.h"

namespace kestrova::uploader {

// Up to a fixed number of threads running queued tasks.
//
//   submit()        queues a task; threads start queued tasks in the order they were queued.
//                   A thread is started with each of the first tasks, so a pool never has more
//                   threads than tasks. When no thread at all can be started, submit throws
//                   std::runtime_error and the task is not queued; when some can, the pool
//                   goes on with those.
//   next_result()   blocks until some task finishes and returns its result, in completion order;
//                   std::nullopt once nothing is queued, running or waiting to be taken. A task
//                   that threw has its exception rethrown here.
//   next_result_for(t) the same, but std::nullopt also once t has passed without a result.
//   cancel_pending() drops every queued task that has not started; running ones go on.
//   close()         waits for every task already queued or running, then ends the threads.
//   set_active(n)   lets only n of the threads start tasks (at least 1, at most the thread
//                   count, which is the default): a thread over the number finishes its task
//                   and waits, so a run can send fewer photos at once and more again later.
//   running(), has_queued()  what the pool is doing, for the owner's decisions.
//
// Destroying a pool that was not closed drops the tasks that have not started and waits for the
// running ones, so an exception on the caller's side never leaves threads behind nor starts new
// work. Only one thread (the owner) calls submit, next_result, cancel_pending and close.
template <typename Result>
class WorkerPool {
  public:
    // Starts one thread running the given function; tests pass one that fails.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    explicit WorkerPool(int thread_count, ThreadStarter start_thread = start_std_thread)
        : max_threads_(thread_count < 1 ? 1 : static_cast<std::size_t>(thread_count)),
          start_thread_(std::move(start_thread)) {}

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    ~WorkerPool() {
        cancel_pending();
        close();
    }

    void submit(std::function<Result()> task) {
        if (threads_.size() < max_threads_ && !closing_ && !refused_) start_one_thread();
        {
            std::lock_guard lock(mutex_);
            queued_.push_back(std::move(task));
        }
        work_ready_.notify_one();
    }

    std::optional<Result> next_result() {
        std::unique_lock lock(mutex_);
        result_ready_.wait(lock, [this] { return result_or_idle(); });
        return take_result(lock);
    }

    template <typename Rep, typename Period>
    std::optional<Result> next_result_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        result_ready_.wait_for(lock, timeout, [this] { return result_or_idle(); });
        return take_result(lock);
    }

    // Nothing queued, running or waiting to be taken.
    bool idle() const {
        std::lock_guard lock(mutex_);
        return finished_.empty() && queued_.empty() && running_ == 0;
    }

    void set_active(int count) {
        {
            std::lock_guard lock(mutex_);
            active_ = std::clamp<std::size_t>(count < 1 ? 1 : static_cast<std::size_t>(count), 1,
                                              max_threads_);
        }
        work_ready_.notify_all();
    }

    int running() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(running_);
    }

    bool has_queued() const {
        std::lock_guard lock(mutex_);
        return !queued_.empty();
    }

    std::size_t cancel_pending() {
        std::lock_guard lock(mutex_);
        const std::size_t dropped = queued_.size();
        queued_.clear();
        result_ready_.notify_all();
        return dropped;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            if (closing_) return;
            closing_ = true;
        }
        work_ready_.notify_all();
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

  private:
    using Outcome = std::variant<Result, std::exception_ptr>;

    bool result_or_idle() const { return !finished_.empty() || (queued_.empty() && running_ == 0); }

    std::optional<Result> take_result(std::unique_lock<std::mutex>& lock) {
        if (finished_.empty()) return std::nullopt;
        Outcome outcome = std::move(finished_.front());
        finished_.pop_front();
        lock.unlock();
        if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
            std::rethrow_exception(*error);
        }
        return std::move(std::get<Result>(outcome));
    }

    // Windows threads do not take over their creator's lowered priority, so a pool started from
    // a background thread lowers each of its own.
    static std::thread start_std_thread(std::function<void()> body) {
        if (!platform::started_threads_must_lower_priority()) return std::thread(std::move(body));
        return std::thread([body = std::move(body)] {
            platform::lower_thread_priority();
            body();
        });
    }

    void start_one_thread() {
        // Room first, so a started thread is never dropped unjoined by a failed push_back.
        if (threads_.size() == threads_.capacity()) threads_.reserve(2 * threads_.size() + 4);
        try {
            threads_.push_back(start_thread_([this] { run(); }));
        } catch (const std::exception& error) {
            // The system may refuse more threads; fewer threads still run every task.
            refused_ = !threads_.empty();
            if (threads_.empty()) {
                throw std::runtime_error(std::string("Could not start a worker thread: ") +
                                         error.what());
            }
        }
    }

    void run() {
        while (true) {
            std::function<Result()> task;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock, [this] {
                    return (!queued_.empty() && running_ < active_) ||
                           (closing_ && queued_.empty());
                });
                if (queued_.empty()) return;  // closing and drained
                task = std::move(queued_.front());
                queued_.pop_front();
                ++running_;
            }
            std::optional<Outcome> outcome;
            try {
                outcome.emplace(std::in_place_index<0>, task());
            } catch (...) {
                outcome.emplace(std::in_place_index<1>, std::current_exception());
            }
            {
                std::lock_guard lock(mutex_);
                --running_;
                finished_.push_back(std::move(*outcome));
            }
            result_ready_.notify_all();
            // A thread held back by the active number may take the next task now, or leave.
            work_ready_.notify_all();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable result_ready_;
    std::deque<std::function<Result()>> queued_;
    std::deque<Outcome> finished_;
    std::size_t running_ = 0;
    bool closing_ = false;
    const std::size_t max_threads_;
    std::size_t active_ = max_threads_;
    bool refused_ = false;  // a start failed: the pool goes on with the threads it has
    ThreadStarter start_thread_;
    std::vector<std::thread> threads_;
};

}  // namespace kestrova::uploader
