#include "reliability/Anytime.h"

#include "reliability/KTerminal.h"
#include "reliability/NeighbourBounds.h"
#include "reliability/Threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace rel {

namespace {

// A search made after the calculation stopped before the search began: enough to improve on
// the cheap bounds, too short to keep the user waiting.
constexpr std::uint64_t LateSearchSteps = 2000;
constexpr std::chrono::milliseconds LateSearchTime{100};
// The exact values at neighbouring bounds run beside the calculation as it passes a third of its
// time limit (NeighboursAfter without one, and then only on idle cores), when it may well not
// finish: with a limit they slow it by a tenth or so. They take the search's place for nine tenths
// of the time then left (NeighboursFor without a limit); then the search goes on.
constexpr std::chrono::seconds NeighboursAfter{60}, NeighboursFor{600};
// How often the meter gets the latest bounds.
constexpr std::chrono::milliseconds MeterInterval{100};
// The last tenth of a time limit: the search refines at the calling thread's priority, so that
// the bounds the query ends with tighten even when the calculation keeps every core busy.
constexpr int FullPriorityTenths = 1;

using Clock = std::chrono::steady_clock;

// The bound search on a thread of its own that runs only on cores the calculation leaves idle
// (RunOnlyWhenIdle): beside the calculation's own threads, an equal share of the cores would
// slow it by up to a half. One run at a time, from Start to Stop.
class IdleSearch {
public:
    IdleSearch() = default;
    IdleSearch(const IdleSearch&) = delete;
    IdleSearch& operator=(const IdleSearch&) = delete;
    ~IdleSearch() { Stop(); }

    // Refines search until `until`, a stop, or the search's end (closed or full); false when
    // the system gives no thread. Precondition: not running; nothing else touches search until
    // Stop.
    bool Start(BoundSearch& search, Clock::time_point until) {
        meter_.Publish(search.Bounds());
        ended_ = false;
        halt_ = BoundSearch::Halt::Expanded;
        try {
            thread_ = std::jthread([this, &search, until](std::stop_token stop) {
                RunOnlyWhenIdle();
                const BoundSearch::Halt halt = search.Refine(stop, UINT64_MAX, &meter_, until);
                meter_.Publish(search.Bounds());
                halt_ = halt;
                ended_ = true;
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    bool running() const { return thread_.joinable(); }
    // The run ended by itself (at `until`, closed or full); Stop then returns at once.
    bool ended() const { return ended_; }
    // The run's latest bounds. Precondition: running().
    ReliabilityBounds Latest() const {
        ReliabilityBounds b;
        meter_.Read(b);
        return b;
    }
    // Ends the run and waits for it: within one step of the search once a core is free. False
    // when the search has nothing more to learn (closed, or full).
    bool Stop() {
        if (!thread_.joinable()) return true;
        thread_.request_stop();
        thread_.join();
        thread_ = {};
        return halt_ == BoundSearch::Halt::Expanded || halt_ == BoundSearch::Halt::Stopped;
    }

private:
    std::jthread thread_;
    BoundsMeter meter_;
    std::atomic<bool> ended_{false};
    BoundSearch::Halt halt_ = BoundSearch::Halt::Expanded; // read after the join
};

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
    IdleSearch idle; // declared after search: stopped before search goes
    // What is known now: the search's bracket within that of the neighbouring values.
    auto known = [&] {
        ReliabilityBounds b = idle.running() ? idle.Latest() : search->Bounds();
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
        const auto fullFrom = deadline == Clock::time_point::max()
                                  ? deadline
                                  : deadline - (deadline - start) * FullPriorityTenths / 10;
        bool refining = search != nullptr;
        while (!wait(Clock::now())) {
            const auto now = Clock::now();
            if (wanted && now >= neighboursFrom) {
                wanted = false;
                refining = idle.Stop() && refining;
                FactoringOptions neighbourOptions = options;
                neighbourOptions.pool = &helperPool;
                const auto end = deadline == Clock::time_point::max()
                                     ? now + NeighboursFor
                                     : now + (deadline - now) * 9 / 10;
                // Without a limit, the bounds matter only if the query is stopped.
                neighbours = std::make_unique<NeighbourSearch>(
                    G, terminals, D, neighbourOptions, end, deadline == Clock::time_point::max());
            }
            // One helper at a time: the search waits while the neighbours calculate.
            const bool neighboursBusy = neighbours && !neighbours->finished();
            const auto phaseEnd = wanted ? std::min(neighboursFrom, fullFrom) : fullFrom;
            if (refining && !neighboursBusy && now >= fullFrom) {
                refining = idle.Stop() && refining;
                // Closed or full: nothing more to learn; then wait for the calculation or the
                // limit.
                if (refining)
                    refining = search->Refine(searchStop.get_token(), 256, nullptr, deadline) ==
                               BoundSearch::Halt::Expanded;
            } else if (refining && !neighboursBusy) {
                if (idle.ended())
                    refining = idle.Stop() && refining;
                else if (idle.running() || idle.Start(*search, phaseEnd))
                    wait(std::min(now + MeterInterval, phaseEnd));
                else // no thread to be had: here, as in the last tenth
                    refining = search->Refine(searchStop.get_token(), 256, nullptr, phaseEnd) ==
                               BoundSearch::Halt::Expanded;
            } else if (neighboursBusy || wanted)
                wait(std::max(now + MeterInterval / 5, wanted ? neighboursFrom : now));
            else
                wait(Clock::time_point::max());
            publish();
        }
        idle.Stop();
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
