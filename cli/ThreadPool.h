// The tool's thread pool: batch and all-pairs run their queries on it.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/Threads.h"

#include <optional>

namespace cli {

// Runs work(i) for i = 0..count-1 on up to `jobs` threads (0: one per core). Every calculation
// charges the one memory pool of `options` (made here from its budget when it has none), so the
// jobs share the budget rather than split it. A stop request ends the run before the next item
// (rel::CalculationCancelled). Fewer threads are started when the system will not give more. The
// first exception that leaves work stops the rest after their current item and is rethrown here.
// With more than one job, a calculation that could run on several threads runs on one.
template <typename Work>
void ForEachOnThreads(std::size_t count, unsigned jobs, rel::FactoringOptions& options, Work work) {
    std::optional<rel::MemoryPool> pool;
    if (!options.pool) options.pool = &pool.emplace(options.memoryBytes);
    // The jobs fill the cores already: each calculation keeps to its own thread.
    const unsigned threads = options.threads;
    if (rel::WorkerCount(jobs, count) > 1 && threads == 0) options.threads = 1;
    // The options are the caller's again however the run ends.
    struct Restore {
        rel::FactoringOptions& options;
        const rel::MemoryPool* pool;
        unsigned threads;
        ~Restore() {
            if (pool && options.pool == pool) options.pool = nullptr;
            options.threads = threads;
        }
    } restore{options, pool ? &*pool : nullptr, threads};
    rel::ForEachOnThreads(
        count, jobs,
        [&](std::size_t i, unsigned) {
            if (options.stop.stop_requested()) throw rel::CalculationCancelled();
            work(i);
            return true;
        },
        [] {});
}

} // namespace cli
