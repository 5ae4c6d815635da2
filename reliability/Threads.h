// Running a list of items on a few threads: the one loop that the diagram engine's parts, the
// estimator's sample blocks and the tool's batch jobs share.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif
#include <system_error>
#include <thread>
#include <vector>

namespace rel {

// The cores the calling thread may run on: those of its affinity mask where the system tells
// (taskset, or a container's cpuset, may allow fewer than the machine has), else the machine's.
inline unsigned AvailableCores() {
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return unsigned(std::max(1, CPU_COUNT(&allowed)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// Lets the calling thread run only on cores that no other thread of the machine wants
// (SCHED_IDLE), for work beside a calculation that should never slow it. There is no way back
// without privileges, so it is for threads of their own. Where the system refuses, the thread
// keeps its priority.
inline void RunOnlyWhenIdle() {
#ifdef __linux__
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
#endif
}

// The threads of this process, the calling one aside, that are running or ready to run, as the
// system counts them now (Linux; elsewhere 0). Work beside a calculation asks it to take a core
// only where the calculation leaves one idle, without a priority it could not give up.
unsigned OtherRunnableThreads();

// True when the process's other runnable threads leave one of the calling thread's cores idle:
// OtherRunnableThreads() < AvailableCores(). The one test of whether such work takes a turn.
inline bool ACoreIsIdle() {
    return OtherRunnableThreads() < AvailableCores();
}

// The threads that ForEachOnThreads asks for: `threads`, or one per available core when it is 0,
// but never more than there are items, and at least one.
inline unsigned WorkerCount(unsigned threads, std::size_t count) {
    if (threads == 0) threads = AvailableCores();
    return unsigned(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1)));
}

// Runs work(item, worker) for item = 0..count-1 on up to WorkerCount(threads, count) threads, the
// calling thread among them; each takes the next item in order from one counter.
// - worker (below WorkerCount(threads, count)) names the thread that runs the item, so that work
//   may keep state per thread.
// - work returns false to start no further items; those already running finish.
// - The first exception that leaves work starts no further items either. onError() is called
//   once, on the failing thread (to end the running items early, say), and the exception is
//   rethrown here when every thread has ended.
// - Fewer threads run when the system will not give more.
// Returns when every item has run or the run was ended.
template <typename Work, typename OnError>
void ForEachOnThreads(std::size_t count, unsigned threads, Work work, OnError onError) {
    const unsigned workers = WorkerCount(threads, count);
    std::atomic<std::size_t> next{0};
    std::exception_ptr error;
    std::mutex guard;
    auto run = [&](unsigned worker) {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) {
                if (!work(i, worker)) {
                    next = count;
                    return;
                }
            }
        } catch (...) {
            next = count;
            {
                const std::lock_guard lock(guard);
                if (error) return;
                error = std::current_exception();
            }
            onError();
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned j = 1; j < workers; ++j) {
            try {
                pool.emplace_back(run, j);
            } catch (const std::system_error&) {
                break; // the threads already started, and this one, take every item
            }
        }
        run(0);
    }
    if (error) std::rethrow_exception(error);
}

} // namespace rel
