#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "uploader/transfer/worker_pool.h"

namespace {

using kestrova::uploader::WorkerPool;

// A latch the test opens by hand, so tasks block exactly as long as the test wants.
class Gate {
  public:
    void open() {
        {
            // Setting the flag under the mutex keeps a waiter from missing the notification
            // between its check and its sleep.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Returns at once if the gate is already open, so it does not matter whether open() or wait()
    // comes first.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Counts tasks as they start so the test can wait until a number of them are running.
class StartCounter {
  public:
    void started() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    void wait_for(int n) {
        std::unique_lock lock(mutex_);
        // Uses >= because further tasks may start before the waiter wakes up.
        changed_.wait(lock, [&] { return count_ >= n; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// With a single thread, start order, completion order and queue order have to be the same.
TEST(WorkerPool, StartsTasksInQueueOrderAndDrains) {
    WorkerPool<int> pool(1);
    std::vector<int> started;
    for (int i = 0; i < 5; ++i) {
        pool.submit([i, &started] {
            started.push_back(i);  // one thread: no race
            return i * 10;
        });
    }
    std::vector<int> results;
    while (auto r = pool.next_result()) results.push_back(*r);
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(results, (std::vector<int>{0, 10, 20, 30, 40}));
    // A drained pool keeps answering empty instead of blocking.
    EXPECT_FALSE(pool.next_result().has_value());
}

TEST(WorkerPool, YieldsResultsInCompletionOrder) {
    WorkerPool<int> pool(2);
    Gate slow_may_finish;
    pool.submit([&] {
        slow_may_finish.wait();
        return 1;
    });
    pool.submit([] { return 2; });
    // The first task is still held at the gate, so a pool that returned results in submission
    // order would hang here.
    EXPECT_EQ(pool.next_result(), 2);
    slow_may_finish.open();
    EXPECT_EQ(pool.next_result(), 1);
    EXPECT_EQ(pool.next_result(), std::nullopt);
}

TEST(WorkerPool, TimedWaitGivesUpWhileATaskRunsAndServesTheSamePoolLater) {
    WorkerPool<int> pool(1);
    Gate may_finish;
    pool.submit([&] {
        may_finish.wait();
        return 1;
    });
    // Empty here means the time ran out with the task still running; the same answer further down
    // means the pool is idle.
    EXPECT_EQ(pool.next_result_for(std::chrono::milliseconds(1)), std::nullopt);
    may_finish.open();
    // The hour is only an upper limit: the call returns as soon as the result is there.
    EXPECT_EQ(pool.next_result_for(std::chrono::hours(1)), 1);
    // Idle, it answers at once; new work later runs on the same pool.
    EXPECT_EQ(pool.next_result_for(std::chrono::hours(1)), std::nullopt);
    pool.submit([] { return 2; });
    EXPECT_EQ(pool.next_result_for(std::chrono::hours(1)), 2);
}

TEST(WorkerPool, RunsAtMostThreadCountTasksAtOnce) {
    WorkerPool<int> pool(3);
    std::atomic<int> running{0}, peak{0};
    StartCounter starts;
    Gate release;
    for (int i = 0; i < 7; ++i) {
        pool.submit([&] {
            const int now = ++running;
            int seen = peak.load();
            // Raises peak to now unless another task has already set it as high. A failed exchange
            // reloads seen, so the loop ends once peak >= now.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            starts.started();
            release.wait();
            --running;
            return 0;
        });
    }
    starts.wait_for(3);
    // All three threads are held at the gate, so the count cannot move until it opens.
    EXPECT_EQ(starts.count(), 3);  // the fourth waits for a free thread
    release.open();
    int results = 0;
    while (pool.next_result()) ++results;
    EXPECT_EQ(results, 7);
    EXPECT_EQ(peak.load(), 3);
}

// A run lowers and raises how many photos go at once; a lowered pool lets running tasks finish
// and starts no more than the new number, and every task still runs exactly once.
TEST(WorkerPool, RunsNoMoreThanTheActiveNumberAsItChanges) {
    WorkerPool<int> pool(4);
    pool.set_active(1);
    std::atomic<int> running{0}, peak{0};
    StartCounter starts;
    std::vector<std::unique_ptr<Gate>> gates;
    for (int i = 0; i < 6; ++i) gates.push_back(std::make_unique<Gate>());
    for (int i = 0; i < 6; ++i) {
        pool.submit([&, i] {
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            starts.started();
            gates[i]->wait();
            --running;
            return i;
        });
    }
    starts.wait_for(1);
    gates[0]->open();
    EXPECT_EQ(pool.next_result(), 0);
    starts.wait_for(2);
    EXPECT_EQ(peak.load(), 1);
    EXPECT_EQ(pool.running(), 1);

    pool.set_active(3);  // task 1 runs; 2 and 3 join it
    starts.wait_for(4);
    EXPECT_EQ(pool.running(), 3);
    EXPECT_TRUE(pool.has_queued());

    pool.set_active(2);  // the three go on; the next starts once two of them have ended
    gates[1]->open();
    EXPECT_EQ(pool.next_result(), 1);
    EXPECT_EQ(starts.count(), 4);
    gates[2]->open();
    EXPECT_EQ(pool.next_result(), 2);
    starts.wait_for(5);
    EXPECT_EQ(peak.load(), 3);
    for (int i = 3; i < 6; ++i) gates[i]->open();
    int results = 3;
    while (pool.next_result()) ++results;
    EXPECT_EQ(results, 6);
    EXPECT_LE(peak.load(), 3);
}

TEST(WorkerPool, CancelPendingDropsOnlyQueuedTasks) {
    WorkerPool<int> pool(1);
    StartCounter starts;
    Gate release;
    std::atomic<int> ran_after_cancel{0};
    pool.submit([&] {
        starts.started();
        release.wait();
        return 1;
    });
    for (int i = 0; i < 3; ++i) {
        pool.submit([&] {
            ++ran_after_cancel;
            return 2;
        });
    }
    // Without this wait the first task might still be queued, and the cancel would drop four tasks
    // instead of three.
    starts.wait_for(1);
    EXPECT_EQ(pool.cancel_pending(), 3u);
    release.open();
    EXPECT_EQ(pool.next_result(), 1);
    EXPECT_EQ(pool.next_result(), std::nullopt);
    // Closed before the counter is read, so no task can still start after the check.
    pool.close();
    EXPECT_EQ(ran_after_cancel.load(), 0);
}

// The running task may only finish once the queued task has been dropped: the queued task's
// capture opens the gate when the pool destroys it unrun. So the order under test (drop the queue,
// then wait for the running task) is forced, whether close() or the destructor does it.
TEST(WorkerPool, CloseAndDestructionDropQueuedTasksAndWaitForRunningOnes) {
    struct OpensWhenDropped {
        explicit OpensWhenDropped(Gate& to_open) : gate(to_open) {}
        // Runs when the last shared_ptr to the object goes, which is when the pool destroys the
        // queued task.
        ~OpensWhenDropped() { gate.open(); }
        Gate& gate;
    };
    for (const bool explicit_close : {true, false}) {
        std::atomic<bool> finished{false};
        std::atomic<int> queued_ran{0};
        Gate release;
        StartCounter starts;
        {
            // The inner scope ends the pool's life before the checks after it, while the gate and
            // counters, declared outside, outlive its threads.
            WorkerPool<int> pool(1);
            pool.submit([&] {
                starts.started();
                release.wait();
                finished = true;
                return 0;
            });
            auto opener = std::make_shared<OpensWhenDropped>(release);
            pool.submit([&, opener] { return ++queued_ran; });
            opener.reset();  // the queued task now holds the only reference
            // Makes sure the first task is running; if it were still queued, it would be dropped
            // too and finished would stay false.
            starts.wait_for(1);
            if (explicit_close) {
                // Dropping the queued task opens the gate, so close() can then wait for the
                // running one. In the other round the destructor has to do both in this order;
                // waiting first would deadlock.
                EXPECT_EQ(pool.cancel_pending(), 1u);
                pool.close();
                EXPECT_TRUE(finished.load());
            }
        }
        EXPECT_TRUE(finished.load()) << explicit_close;
        EXPECT_EQ(queued_ran.load(), 0) << explicit_close;  // dropped, never started
    }
}

TEST(WorkerPool, ATaskThatThrowsIsRethrownToTheOwner) {
    WorkerPool<int> pool(2);
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    pool.submit([]() -> int { throw std::runtime_error("disk full"); });
    try {
        // The exception surfaces here, on the owner's thread, in place of a result. The failed
        // task then counts as collected, so the next call finds the pool idle.
        pool.next_result();
        FAIL() << "expected the task's exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    EXPECT_EQ(pool.next_result(), std::nullopt);
}

}  // namespace

TEST(WorkerPool, StartsNoMoreThreadsThanTasksAndSurvivesRefusedThreads) {
    struct Case {
        const char* label;
        int max_threads;
        int tasks;
        int refuse_from;  // the first start that fails (1-based); 0 = none
        int expected_starts;
    };
    // Threads start as tasks arrive, up to the limit: 600 allowed with 3 tasks gives 3 starts, 2
    // allowed with 5 tasks gives 2. In the last case the second start throws; it counts as an
    // attempt, no third is made, and the one running thread does all 6 tasks.
    const Case cases[] = {
        {"more workers than tasks", 600, 3, 0, 3},
        {"fewer workers than tasks", 2, 5, 0, 2},
        {"the second start refused", 4, 6, 2, 2},
    };
    for (const Case& c : cases) {
        int starts = 0;
        auto starter = [&](std::function<void()> body) {
            ++starts;
            if (c.refuse_from > 0 && starts >= c.refuse_from) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::thread(std::move(body));
        };
        WorkerPool<int> pool(c.max_threads, starter);
        for (int i = 0; i < c.tasks; ++i) pool.submit([i] { return i; });
        int results = 0;
        while (pool.next_result()) ++results;
        pool.close();
        EXPECT_EQ(results, c.tasks) << c.label;
        EXPECT_EQ(starts, c.expected_starts) << c.label;
    }

    // Not a single thread: an error the caller can report, never an abort.
    WorkerPool<int> refused(2, [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    try {
        refused.submit([] { return 1; });
        ADD_FAILURE() << "a pool without threads accepted a task";
    } catch (const std::runtime_error& error) {
        // rfind from position 0 is a prefix test; the rest of the message is the system's own
        // text. Catching the type proves little, since std::system_error is itself a
        // runtime_error.
        EXPECT_EQ(std::string(error.what()).rfind("Could not start a worker thread: ", 0), 0u);
    }
    // The refused task must not stay queued, or the pool would still owe a result that no thread
    // could produce.
    EXPECT_FALSE(refused.next_result());
}
