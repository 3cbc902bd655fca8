#pragma once
// A small pool of worker threads for independent tasks that share nothing:
// min(hardware threads, tasks) std::threads pull the next task index from a
// shared counter and write the result into its own slot, so results come back
// in task order whatever order the tasks finish in. Header-only.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace tarvella::thread_pool {

// Threads the machine runs at once; at least 1.
inline std::size_t hardware_workers() {
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// Workers for `tasks` tasks with at most `max_workers` threads (0 = one per
// hardware thread): min(max_workers, tasks), at least 1.
inline std::size_t worker_count(std::size_t tasks, std::size_t max_workers = 0) {
    const std::size_t cap = max_workers == 0 ? hardware_workers() : max_workers;
    return std::max<std::size_t>(1, std::min(cap, tasks));
}

// Calls fn(items[i]) for every item on worker_count(items.size(), max_workers)
// threads and returns the results in item order. fn must be safe to call from
// several threads at once. When tasks throw, the remaining tasks are skipped,
// every worker is joined and the exception of the earliest failed task is
// rethrown on the calling thread. A single worker runs on the calling thread.
template <class T, class F>
auto map_in_order(const std::vector<T>& items, F fn, std::size_t max_workers = 0)
    -> std::vector<std::invoke_result_t<F&, const T&>> {
    using R = std::invoke_result_t<F&, const T&>;
    const std::size_t n = items.size();
    std::vector<std::optional<R>> slots(n);
    std::vector<std::exception_ptr> errors(n);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};

    auto work = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed))
                return;
            const std::size_t i = next.fetch_add(1);
            if (i >= n)
                return;
            try {
                slots[i].emplace(fn(items[i]));
            } catch (...) {
                errors[i] = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };

    const std::size_t workers = worker_count(n, max_workers);
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::thread> threads;
        threads.reserve(workers);
        try {
            for (std::size_t w = 0; w < workers; ++w)
                threads.emplace_back(work);
        } catch (...) {
            // Could not start every thread: the ones running finish the work.
            if (threads.empty())
                work();
        }
        for (auto& thread : threads)
            thread.join();
    }

    for (const auto& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
    std::vector<R> results;
    results.reserve(n);
    for (auto& slot : slots)
        results.push_back(std::move(*slot));
    return results;
}

// Runs worker(w) for w in [0, workers), each on a new thread, while the
// calling thread runs beside(); returns once all have finished. For workers
// that keep their own state (scratch buffers) and pull their own tasks, with
// work that has to be done on the calling thread meanwhile (e.g. memory it
// allocates: its heap is the one sure to get huge pages). Returns how many
// threads ran; 0 means none could be started and nothing ran, so the caller
// does the work alone. worker and beside must stop waiting for each other
// when one of them fails (they share their own flag for that). If anything
// throws, all are joined first, then the exception of the lowest-numbered
// worker is rethrown, else beside()'s.
template <class W, class B>
std::size_t run_workers_beside(std::size_t workers, W worker, B beside) {
    std::vector<std::exception_ptr> errors(workers);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back([&errors, &worker, w] {
                try {
                    worker(w);
                } catch (...) {
                    errors[w] = std::current_exception();
                }
            });
        }
    } catch (...) {
        // Could not start every thread: the ones running do the work.
    }
    if (threads.empty())
        return 0;
    std::exception_ptr beside_error;
    try {
        beside();
    } catch (...) {
        beside_error = std::current_exception();
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
    if (beside_error)
        std::rethrow_exception(beside_error);
    return threads.size();
}

}  // namespace tarvella::thread_pool
