// The shared thread loop: every item once, the early end, and the first error.
#include "reliability/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(Threads, WorkerCountKeepsToTheItems) {
    struct Case {
        unsigned threads;
        std::size_t count;
        unsigned expected;
    };
    for (const Case& c :
         std::vector<Case>{{1, 100, 1}, {4, 100, 4}, {8, 3, 3}, {5, 0, 1}, {2, 1, 1}})
        EXPECT_EQ(rel::WorkerCount(c.threads, c.count), c.expected) << c.threads << " " << c.count;
    EXPECT_GE(rel::WorkerCount(0, 1000), 1u); // one per core
    EXPECT_EQ(rel::WorkerCount(0, 1), 1u);
}

#ifdef __linux__
// "Every core" means the cores this thread may run on: held to one of them, one worker.
TEST(Threads, EveryCoreIsEveryCoreTheThreadMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(rel::WorkerCount(0, 100000), std::min<unsigned>(CPU_COUNT(&before), 100000));
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned held = rel::WorkerCount(0, 1000);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(held, 1u);
}
#endif

TEST(Threads, EveryItemRunsOnceOnItsWorker) {
    for (unsigned threads : {0u, 1u, 2u, 3u, 16u}) {
        for (std::size_t count :
             {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(5000)}) {
            std::vector<std::atomic<int>> seen(count);
            std::vector<std::atomic<int>> byWorker(rel::WorkerCount(threads, count));
            bool badWorker = false;
            rel::ForEachOnThreads(
                count, threads,
                [&](std::size_t i, unsigned worker) {
                    if (worker >= byWorker.size()) {
                        badWorker = true;
                        return false;
                    }
                    ++seen[i];
                    ++byWorker[worker];
                    return true;
                },
                [] { ADD_FAILURE() << "no error was thrown"; });
            ASSERT_FALSE(badWorker) << threads << " threads";
            int total = 0;
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << "item " << i;
            for (const auto& n : byWorker) total += n;
            EXPECT_EQ(total, int(count));
        }
    }
}

TEST(Threads, FalseStartsNoFurtherItems) {
    // One thread takes the items in order: the one that answers false is the last.
    std::vector<std::size_t> ran;
    rel::ForEachOnThreads(
        100, 1,
        [&](std::size_t i, unsigned) {
            ran.push_back(i);
            return i != 9;
        },
        [] {});
    ASSERT_EQ(ran.size(), 10u);
    EXPECT_EQ(ran.back(), 9u);

    // On several threads each worker ends at its first false.
    std::atomic<std::size_t> count{0};
    rel::ForEachOnThreads(
        100000, 4,
        [&](std::size_t, unsigned) {
            ++count;
            return false;
        },
        [] {});
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, 4u);
}

TEST(Threads, TheFirstErrorIsRethrownOnce) {
    // One thread: items after the failing one never start, and onError runs once.
    std::vector<std::size_t> ran;
    int onError = 0;
    try {
        rel::ForEachOnThreads(
            50, 1,
            [&](std::size_t i, unsigned) {
                ran.push_back(i);
                if (i == 5) throw std::runtime_error("item 5");
                return true;
            },
            [&] { ++onError; });
        ADD_FAILURE() << "the error was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "item 5");
    }
    EXPECT_EQ(ran.size(), 6u);
    EXPECT_EQ(onError, 1);

    // Every item fails, on four threads: one error comes back, onError runs once, and each worker
    // ends at its error.
    std::atomic<int> started{0}, errors{0};
    EXPECT_THROW(rel::ForEachOnThreads(
                     1000, 4,
                     [&](std::size_t i, unsigned) -> bool {
                         ++started;
                         throw std::out_of_range(std::to_string(i));
                     },
                     [&] { ++errors; }),
                 std::out_of_range);
    EXPECT_EQ(errors, 1);
    EXPECT_GE(started, 1);
    EXPECT_LE(started, 4);
}

} // namespace
