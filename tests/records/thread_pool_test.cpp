/*
 * Tests the thread pool's helpers: map_in_order must hand back results in task order whatever
 * order tasks finish in, worker_count must clamp the number of workers, and run_workers_beside
 * must run work on the calling thread alongside its workers. When several tasks fail, the tests
 * check which error the caller sees and that every task has ended before it is rethrown. Sleeps
 * and a latch force the timings the tests depend on.
 */
#include "lib/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

namespace tarvella {
namespace {

TEST(ThreadPool, ResultsComeBackInTaskOrder) {
    std::vector<int> tasks(40);
    for (int i = 0; i < 40; ++i)
        tasks[i] = i;
    // Early tasks take longest, so they finish last.
    const auto results = thread_pool::map_in_order(
        tasks,
        [](int i) {
            // Task 0 sleeps 2000 µs and task 39 only 50 µs, so tasks finish roughly in reverse,
            // yet results[i] must still hold i * i.
            std::this_thread::sleep_for(std::chrono::microseconds((40 - i) * 50));
            return i * i;
        },
        4);
    ASSERT_EQ(results.size(), tasks.size());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(results[i], i * i);
}

TEST(ThreadPool, UsesAtMostOneWorkerPerTask) {
    // The expectations show the result is the smaller of the task count and the limit, but never
    // below one, even for zero tasks.
    EXPECT_EQ(thread_pool::worker_count(3, 8), 3u);
    EXPECT_EQ(thread_pool::worker_count(20, 2), 2u);
    EXPECT_EQ(thread_pool::worker_count(0, 2), 1u);
    // Without a limit, the count is bounded by hardware_workers().
    EXPECT_LE(thread_pool::worker_count(1000), thread_pool::hardware_workers());
}

TEST(ThreadPool, EarliestFailureIsRethrown) {
    const std::vector<int> tasks = {0, 1, 2, 3};
    try {
        // With a single worker, tasks 2 and 3 both throw, and "task 2" is expected: the lowest
        // failing index.
        thread_pool::map_in_order(
            tasks,
            [](int i) {
                if (i >= 2)
                    throw std::runtime_error("task " + std::to_string(i));
                return i;
            },
            1);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 2");
    }
}

TEST(ThreadPool, EarliestFailureAmongWorkersIsRethrownAfterAllFinish) {
    // Four tasks run at once on four workers; the later one fails first.
    const std::vector<int> tasks = {0, 1, 2, 3};
    // No task passes the latch until all four have arrived, so four tasks run at once; with fewer
    // concurrent workers this would block forever.
    std::latch all_started(4);
    std::atomic<int> finished{0};
    try {
        thread_pool::map_in_order(
            tasks,
            [&](int i) {
                all_started.arrive_and_wait();
                // The destructor runs on return and on throw alike, so finished counts every task
                // that ended, failed or not.
                struct Count {
                    std::atomic<int>& n;
                    ~Count() { ++n; }
                } count{finished};
                if (i == 1) {
                    // The 30 ms sleep makes task 3 throw first in time; expecting "task 1" shows
                    // the lowest index wins, not the first thrown.
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    throw std::runtime_error("task 1");
                }
                if (i == 3)
                    throw std::runtime_error("task 3");
                return i;
            },
            4);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 1");
    }
    // Every worker was joined before the error reached the caller.
    EXPECT_EQ(finished.load(), 4);
}

// The calling thread works beside the workers, on its own thread id, and
// every failure waits for all to finish: the lowest worker's error first,
// then the caller's.
TEST(ThreadPool, WorkersBesideTheCaller) {
    const auto caller_id = std::this_thread::get_id();
    std::atomic<int> worked{0};
    std::thread::id beside_id;
    // The first argument is the worker count, which is also what the call returns; each worker
    // gets its index, and the second lambda runs on the caller's own thread.
    EXPECT_EQ(thread_pool::run_workers_beside(
                  2,
                  [&](std::size_t) {
                      EXPECT_NE(std::this_thread::get_id(), caller_id);
                      ++worked;
                  },
                  [&] { beside_id = std::this_thread::get_id(); }),
              2u);
    EXPECT_EQ(worked.load(), 2);
    EXPECT_EQ(beside_id, caller_id);

    // Each row says who throws and which message must reach the caller.
    struct Row {
        const char* name;
        bool worker_1_fails, caller_fails;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"a worker fails", true, false, "worker 1"},
        {"the caller fails", false, true, "caller"},
        {"both fail", true, true, "worker 1"},
    };
    for (const auto& row : rows) {
        std::atomic<int> finished{0};
        try {
            thread_pool::run_workers_beside(
                2,
                [&](std::size_t w) {
                    // The sleep keeps both workers running after the caller has already returned
                    // or thrown, so finished == 2 shows the caller's failure still waits for them.
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    ++finished;
                    if (w == 1 && row.worker_1_fails)
                        throw std::runtime_error("worker 1");
                },
                [&] {
                    if (row.caller_fails)
                        throw std::runtime_error("caller");
                });
            ADD_FAILURE() << row.name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.error) << row.name;
        }
        EXPECT_EQ(finished.load(), 2) << row.name;
    }
}

TEST(ThreadPool, EmptyTaskList) {
    // No worker count is passed, so the default is used; an empty task list gives an empty result.
    EXPECT_TRUE(thread_pool::map_in_order(std::vector<int>{}, [](int i) { return i; }).empty());
}

}  // namespace
}  // namespace tarvella
