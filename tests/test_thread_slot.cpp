#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_slot.h"

namespace {

using kestrova::platform::ThreadOwned;

// Counts its deletions, and checks that the thread deleting it still has a usable heap and
// standard library (the very thing a thread_local's destructor lacks under MinGW-w64).
std::atomic<int> deleted{0};

struct Counted {
    std::string payload = std::string(4096, 'x');
    ~Counted() {
        std::string copy = payload;
        if (copy.size() == 4096) ++deleted;
    }
};

TEST(ThreadSlot, EachThreadHasItsOwnValueDeletedAsItEnds) {
    deleted = 0;
    static auto& slot = *new ThreadOwned<Counted>();  // lives on, as the product's slots do
    constexpr int THREADS = 16;
    std::vector<Counted*> seen(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            Counted& mine = slot.get();
            EXPECT_EQ(&mine, &slot.get()) << "a second use gets the same object";
            seen[i] = &mine;
            mine.payload.append("more");
            mine.payload.resize(4096);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(deleted.load(), THREADS);
    // A thread that never used the slot deletes nothing.
    std::thread([] {}).join();
    EXPECT_EQ(deleted.load(), THREADS);
}

TEST(ThreadSlot, ManyShortThreadsInARow) {
    // The shape of an upload run: worker threads come and go, each leaving its value behind.
    deleted = 0;
    static auto& slot = *new ThreadOwned<Counted>();
    for (int round = 0; round < 50; ++round) {
        std::thread a([&] { slot.get(); });
        std::thread b([&] { slot.get(); });
        a.join();
        b.join();
    }
    EXPECT_EQ(deleted.load(), 100);
}

}  // namespace
