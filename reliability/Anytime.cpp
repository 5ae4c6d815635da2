#include "reliability/Anytime.h"

#include "reliability/KTerminal.h"
#include "reliability/NeighbourBounds.h"
#include "reliability/Threads.h"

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

// A search made after the calculation stopped, where the search had made fewer steps (it began
// late, or found no core to spare): enough to improve on the cheap bounds, too short to keep the
// user waiting.
constexpr std::uint64_t LateSearchSteps = 2000;
constexpr std::chrono::milliseconds LateSearchTime{100};
// The exact values at neighbouring bounds run beside the calculation as it passes a third of its
// time limit (NeighboursAfter without one, and then only on idle cores), when it may well not
// finish: with a limit they slow it by a tenth or so. They take the search's place for nine tenths
// of the time then left (NeighboursFor without a limit); then the search goes on.
constexpr std::chrono::seconds NeighboursAfter{60}, NeighboursFor{600};
// How often the meter gets the latest bounds.
constexpr std::chrono::milliseconds MeterInterval{100};
// The search's turns: at most this long, so that it looks again soon whether the calculation
// has left a core idle, and waits this long when it has not.
constexpr std::chrono::milliseconds SearchTurn{20};
// The last tenth of a time limit: the search refines whether or not a core is idle, so that the
// bounds the query ends with tighten even when the calculation keeps every core busy.
constexpr int EveryTurnTenths = 1;

using Clock = std::chrono::steady_clock;

} // namespace

AnytimeResult RunQueryWithin(const Graph& G, const std::vector<std::uint16_t>& terminals,
                             std::uint16_t D, const FactoringOptions& options,
                             const AnytimeOptions& anytime) {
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
        const auto everyTurnFrom = deadline == Clock::time_point::max()
                                       ? deadline
                                       : deadline - (deadline - start) * EveryTurnTenths / 10;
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
                // Without a limit, the bounds matter only if the query is stopped. With one,
                // they wait for an idle core until two thirds of it, so that a calculation on
                // every core that would end in time is not slowed into missing it.
                const bool unlimited = deadline == Clock::time_point::max();
                neighbours = std::make_unique<NeighbourSearch>(
                    G, terminals, D, neighbourOptions, end, unlimited,
                    unlimited ? Clock::time_point{} : start + (deadline - start) * 2 / 3);
            }
            // One helper thread at a time: the search waits while the neighbours calculate. It
            // takes a turn where a core is idle (the calculation on fewer threads than cores, or
            // between its parts), and every turn in the last tenth of a limit.
            const bool neighboursBusy = neighbours && !neighbours->finished();
            const auto turnEnd =
                std::min({now + SearchTurn, wanted ? neighboursFrom : deadline, deadline});
            if (refining && !neighboursBusy) {
                if (now >= everyTurnFrom || ACoreIsIdle())
                    // Closed or full: nothing more to learn; then wait for the calculation or
                    // the limit.
                    refining = search->Refine(searchStop.get_token(), UINT64_MAX, nullptr,
                                              turnEnd) == BoundSearch::Halt::Expanded;
                else
                    wait(turnEnd);
            } else if (neighboursBusy || wanted)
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
        if (!search)
            search =
                std::make_unique<BoundSearch>(G, terminals, D, &helperPool, helperPool.limit() / 2);
        // A search that had no core to spare (the calculation on every core, stopped by the
        // memory budget or by the user) catches up now that the calculation's cores are free.
        const auto until = Clock::now() + LateSearchTime;
        while (search->steps() < LateSearchSteps && Clock::now() < until)
            if (search->Refine({}, 64) != BoundSearch::Halt::Expanded) break;
        out.bounds = known();
        if (anytime.meter) anytime.meter->Publish(out.bounds);
    }
    if (search) out.searchSteps = search->steps();
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return out;
}

} // namespace rel
