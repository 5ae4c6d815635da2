#include "reliability/Anytime.h"

#include "reliability/KTerminal.h"
#include "reliability/NeighbourBounds.h"

#include <algorithm>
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
// The exact values at neighbouring bounds run beside the calculation as it passes a third of its
// time limit (NeighboursAfter without one), when it may well not finish: they slow it by a tenth
// or so, the search less. They take the search's place for nine tenths of the time then left
// (NeighboursFor without a limit); then the search goes on.
constexpr std::chrono::seconds NeighboursAfter{60}, NeighboursFor{600};
// How often the meter gets the latest bounds.
constexpr std::chrono::milliseconds MeterInterval{100};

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

    // The search and the exact values at neighbouring bounds share a quarter of the budget.
    MemoryPool helperPool(pool->limit() / 4, pool);
    std::unique_ptr<BoundSearch> search;
    std::unique_ptr<NeighbourSearch> neighbours;
    // What is known now: the search's bracket within that of the neighbouring values.
    auto known = [&] {
        ReliabilityBounds b = search->Bounds();
        return neighbours ? Intersect(b, neighbours->Bounds()) : b;
    };
    auto published = Clock::time_point::min();
    unsigned neighbourValues = 0;
    // To the meter, whenever a value comes in and every MeterInterval.
    auto publish = [&] {
        if (!anytime.meter || !search) return;
        const unsigned values = neighbours ? neighbours->values() : 0;
        if (values == neighbourValues && Clock::now() < published + MeterInterval) return;
        neighbourValues = values;
        anytime.meter->Publish(known());
        published = Clock::now();
    };
    if (!wait(start + anytime.searchDelay)) {
        try {
            search =
                std::make_unique<BoundSearch>(G, terminals, D, &helperPool, helperPool.limit() / 2);
        } catch (const std::invalid_argument&) {
            // The calculation refuses the same input with its own message.
        }
        // The search alone first: its first steps tighten the cheap bounds the most. The
        // neighbouring values are for two terminals: the engines of several are slow at every
        // bound alike, so that the search does better with the time.
        std::vector<std::uint16_t> distinct = terminals;
        std::sort(distinct.begin(), distinct.end());
        bool wanted =
            search && std::unique(distinct.begin(), distinct.end()) - distinct.begin() == 2;
        const auto neighboursFrom = deadline == Clock::time_point::max()
                                        ? start + NeighboursAfter
                                        : start + (deadline - start) / 3;
        bool refining = search != nullptr;
        while (!wait(Clock::now())) {
            const auto now = Clock::now();
            if (wanted && now >= neighboursFrom) {
                wanted = false;
                FactoringOptions neighbourOptions = options;
                neighbourOptions.pool = &helperPool;
                const auto end = deadline == Clock::time_point::max()
                                     ? now + NeighboursFor
                                     : now + (deadline - now) * 9 / 10;
                neighbours =
                    std::make_unique<NeighbourSearch>(G, terminals, D, neighbourOptions, end);
            }
            // One helper thread at a time: the search waits while the neighbours calculate.
            const bool neighboursBusy = neighbours && !neighbours->finished();
            if (refining && !neighboursBusy)
                // Closed or full: nothing more to learn; then wait for the calculation or the
                // limit.
                refining = search->Refine(searchStop.get_token(), 256, nullptr,
                                          wanted ? neighboursFrom : deadline) ==
                           BoundSearch::Halt::Expanded;
            else if (neighboursBusy || wanted)
                wait(std::max(now + MeterInterval / 5, wanted ? neighboursFrom : now));
            else
                wait(Clock::time_point::max());
            publish();
        }
        if (neighbours) neighbours->Stop();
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
            search =
                std::make_unique<BoundSearch>(G, terminals, D, &helperPool, helperPool.limit() / 2);
            const auto until = Clock::now() + LateSearchTime;
            for (std::uint64_t done = 0; done < LateSearchSteps && Clock::now() < until; done += 64)
                if (search->Refine({}, 64) != BoundSearch::Halt::Expanded) break;
        }
        out.bounds = known();
        if (anytime.meter) anytime.meter->Publish(out.bounds);
    }
    if (search) out.searchSteps = search->steps();
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return out;
}

} // namespace rel
