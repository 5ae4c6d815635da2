#include "reliability/Anytime.h"

#include "reliability/KTerminal.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace rel {

namespace {

// A search made after the calculation stopped before the search began: enough to improve on
// the cheap bounds, too short to keep the user waiting.
constexpr std::uint64_t LateSearchSteps = 2000;
constexpr std::chrono::milliseconds LateSearchTime{100};

} // namespace

AnytimeResult RunQueryWithin(const Graph& G, const std::vector<std::uint16_t>& terminals,
                             std::uint16_t D, const FactoringOptions& options,
                             const AnytimeOptions& anytime) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = Deadline(start, anytime.timeLimitSeconds);

    // Both share one budget; the search takes at most a quarter of it.
    std::optional<MemoryPool> own;
    FactoringOptions exactOptions = options;
    if (!exactOptions.pool) exactOptions.pool = &own.emplace(options.memoryBytes);
    MemoryPool* pool = exactOptions.pool;

    std::stop_source halt, searchStop;
    bool timedOut = false; // written and read by this thread only
    exactOptions.stop = halt.get_token();
    std::stop_callback forward(options.stop, [&] { halt.request_stop(); });

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    AnytimeResult out;
    std::thread worker([&] {
        try {
            out.query = RunQuery(G, terminals, D, exactOptions);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        searchStop.request_stop();
    });
    // Waits for the calculation until `until`, at most to the deadline, where it stops the
    // calculation; once stopped, until it has ended (within milliseconds).
    auto wait = [&](Clock::time_point until) {
        std::unique_lock lock(mutex);
        if (halt.stop_requested()) {
            finished.wait(lock, [&] { return done; });
            return true;
        }
        finished.wait_until(lock, std::min(until, deadline), [&] { return done; });
        if (!done && Clock::now() >= deadline) {
            timedOut = true;
            halt.request_stop();
        }
        return done;
    };

    std::unique_ptr<BoundSearch> search;
    if (!wait(start + anytime.searchDelay)) {
        try {
            search = std::make_unique<BoundSearch>(G, terminals, D, pool, pool->limit() / 4);
        } catch (const std::invalid_argument&) {
            // The calculation refuses the same input with its own message.
        }
        bool refining = search != nullptr;
        while (!wait(Clock::now())) {
            if (refining)
                // Closed or full: nothing more to learn; then wait for the calculation or the
                // limit.
                refining = search->Refine(searchStop.get_token(), 256, anytime.meter, deadline) ==
                           BoundSearch::Halt::Expanded;
            else
                wait(Clock::time_point::max());
        }
    }
    worker.join();

    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CalculationCancelled&) {
            out.stop = timedOut ? StopCause::TimeLimit : StopCause::Interrupted;
        } catch (const MemoryLimitExceeded& e) {
            out.stop = StopCause::Memory;
            out.message = e.what();
        }
        if (!search) {
            search = std::make_unique<BoundSearch>(G, terminals, D, pool, pool->limit() / 4);
            const auto until = Clock::now() + LateSearchTime;
            for (std::uint64_t done = 0; done < LateSearchSteps && Clock::now() < until; done += 64)
                if (search->Refine({}, 64) != BoundSearch::Halt::Expanded) break;
        }
        out.bounds = search->Bounds();
        if (anytime.meter) anytime.meter->Publish(out.bounds);
    }
    if (search) out.searchSteps = search->steps();
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return out;
}

} // namespace rel
