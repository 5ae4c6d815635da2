// The tool's thread pool: batch and all-pairs run their queries on it.
#pragma once

#include "reliability/CalcOptions.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace cli {

// Runs work(i) for i = 0..count-1 on up to `jobs` threads (0: one per core). Every calculation
// charges the one memory pool of `options` (made here from its budget when it has none), so the
// jobs share the budget rather than split it. A stop request ends the run before the next item
// (rel::CalculationCancelled). Fewer threads are started when the system will not give more. The
// first exception that leaves work stops the rest after their current item and is rethrown here.
// With more than one job, a calculation that could run on several threads runs on one.
template <typename Work>
void ForEachOnThreads(std::size_t count, unsigned jobs, rel::FactoringOptions& options, Work work) {
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = unsigned(std::min<std::size_t>(jobs, std::max<std::size_t>(count, 1)));
    std::optional<rel::MemoryPool> pool;
    if (!options.pool) options.pool = &pool.emplace(options.memoryBytes);
    // The jobs fill the cores already: each calculation keeps to its own thread.
    const unsigned threads = options.threads;
    if (jobs > 1 && threads == 0) options.threads = 1;

    std::atomic<std::size_t> next{0};
    std::exception_ptr error;
    std::mutex guard;
    auto worker = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) {
                if (options.stop.stop_requested()) throw rel::CalculationCancelled();
                work(i);
            }
        } catch (...) {
            const std::lock_guard lock(guard);
            if (!error) error = std::current_exception();
            next = count;
        }
    };
    {
        std::vector<std::jthread> threads;
        for (unsigned j = 1; j < jobs; ++j) {
            try {
                threads.emplace_back(worker);
            } catch (const std::system_error&) {
                break; // the threads already started, and this one, do the work
            }
        }
        worker();
    }
    if (pool && options.pool == &*pool) options.pool = nullptr;
    options.threads = threads;
    if (error) std::rethrow_exception(error);
}

} // namespace cli
