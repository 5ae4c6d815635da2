// Guaranteed bounds and estimates: the bound search's brackets against exact sums over all edge
// states at every stage of the search, the root's bracket worked out by hand, the calculation
// stopped by each of its stops, and the estimator's intervals.
#include "exact.h"
#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphOperations.h"
#include "reliability/Anytime.h"
#include "reliability/BlockEngine.h"
#include "reliability/BoundSearch.h"
#include "reliability/Estimate.h"
#include "reliability/KTerminal.h"
#include "reliability/NeighbourBounds.h"
#include "reliability/Threads.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace rel;
using reltest::Edge;
using Terminals = std::vector<std::uint16_t>;

// R exactly, from the reliabilities p as the failure probability is summed from q: the two
// differ where p and q do not add up to 1 as rationals (p = 1e-300 has q = 1.0 as a double).
mpq_class ExactReliability(std::size_t n, const std::vector<Edge>& edges,
                           const Terminals& terminals, std::uint32_t D) {
    mpq_class total = 0;
    for (std::uint64_t mask = 0; mask < (std::uint64_t(1) << edges.size()); ++mask) {
        if (!reltest::AllJoined(n, edges, mask, terminals, D)) continue;
        mpq_class product = 1;
        for (std::size_t e = 0; e < edges.size(); ++e) {
            const mpq_class p(edges[e].p);
            product *= (mask >> e & 1) ? p : mpq_class(1 - p);
        }
        total += product;
    }
    return total;
}

// Both brackets hold the exact values, compared as exact rationals.
void ExpectBrackets(const ReliabilityBounds& b, const mpq_class& exactR, const mpq_class& exactQ,
                    const std::string& what) {
    EXPECT_LE(mpq_class(b.lower), exactR) << what;
    EXPECT_GE(mpq_class(b.upper), exactR) << what;
    EXPECT_LE(mpq_class(b.failureLower), exactQ) << what;
    EXPECT_GE(mpq_class(b.failureUpper), exactQ) << what;
    EXPECT_LE(b.lower, b.upper) << what;
    EXPECT_LE(b.failureLower, b.failureUpper) << what;
}

// A random graph with reliabilities from every corner: 0, 1, 1e-300, 1 - 2^-53, and failure
// probabilities down to 1e-300 (p rounds to 1, q does not).
std::vector<Edge> CornerGraph(std::mt19937_64& rng, std::size_t n) {
    std::vector<Edge> edges = reltest::RandomEdges(rng, n, 0.5, false, 13);
    for (Edge& e : edges) switch (rng() % 5) {
        case 0:
            e.p = reltest::CornerReliability(rng);
            break;
        case 1:
            e.q = rng() % 2 ? 1e-300 : 1e-9;
            e.p = 1.0 - e.q;
            break;
        default:
            break;
        }
    return edges;
}

TEST(BoundSearch, BracketsTheExactValueAtEveryStage) {
    std::mt19937_64 rng(25);
    for (int round = 0; round < 150; ++round) {
        const std::size_t n = 3 + rng() % 6;
        const std::vector<Edge> edges = CornerGraph(rng, n);
        Terminals K(n);
        std::iota(K.begin(), K.end(), std::uint16_t(1));
        std::shuffle(K.begin(), K.end(), rng);
        K.resize(std::min<std::size_t>(n, round % 4 == 0 ? 3 + rng() % 3 : 2));
        const std::uint16_t D = std::uint16_t(1 + rng() % n);
        const Graph G = reltest::MakeGraph(n, edges);
        const mpq_class exactQ = reltest::ExactFailure(n, edges, K, D);
        const mpq_class exactR = ExactReliability(n, edges, K, D);
        const std::string what = "round " + std::to_string(round);

        BoundSearch search(G, K, D);
        ReliabilityBounds before = search.Bounds();
        ExpectBrackets(before, exactR, exactQ, what + " root");
        for (std::uint64_t steps : {1, 3, 10, 100}) {
            search.Refine({}, steps);
            const ReliabilityBounds now = search.Bounds();
            ExpectBrackets(now, exactR, exactQ, what + " after " + std::to_string(search.steps()));
            // Splitting a state never loosens: its children's brackets lie within its own.
            EXPECT_GE(now.lower, before.lower * (1 - 1e-11)) << what;
            EXPECT_LE(now.upper, before.upper * (1 + 1e-11) + 1e-300) << what;
            before = now;
        }
        // Run to the end: the bounds meet, Q to full relative precision.
        EXPECT_EQ(search.Refine({}), BoundSearch::Halt::Closed) << what;
        const ReliabilityBounds last = search.Bounds();
        ExpectBrackets(last, exactR, exactQ, what + " closed");
        EXPECT_LE(last.upper - last.lower, 1e-11) << what;
        EXPECT_LE(last.failureUpper - last.failureLower, 1e-11 * last.failureUpper) << what;
    }
}

// Two routes s-a-t and s-b-t of two edges each, every edge p: by hand, the routes give
// Q <= (1 - p^2)^2, which is exact here; the cuts {s-a, s-b} and {a-t, b-t} give
// Q >= 1 - (1 - q^2)^2.
TEST(BoundSearch, RootBracketOfTwoRoutes) {
    for (double p : {0.5, 0.9, 1 - 1e-9}) {
        const double q = 1 - p;
        const Graph G = reltest::MakeGraph(4, {{1, 2, p}, {2, 4, p}, {1, 3, p}, {3, 4, p}});
        BoundSearch search(G, {1, 4}, 2);
        const ReliabilityBounds b = search.Bounds();
        const double routes = (1 - p * p) * (1 - p * p);
        const double cuts = q * q * (2 - q * q); // 1 - (1 - q^2)^2
        EXPECT_NEAR(b.failureUpper, routes, 1e-9 * routes) << p;
        EXPECT_NEAR(b.failureLower, cuts, 1e-9 * cuts) << p;
        EXPECT_NEAR(b.lower, 1 - routes, 1e-12) << p;
        // At D = 1 nothing joins them.
        BoundSearch none(G, {1, 4}, 1);
        EXPECT_EQ(none.Bounds().upper, 0.0);
        EXPECT_EQ(none.Bounds().failureLower, 1.0);
    }
}

// Q of a 4x4 grid corner to corner at q = 1e-12: the corners' two links are the smallest cuts,
// Q ~ 2 q^2; R rounds to 1 but the bounds on Q keep their relative precision.
TEST(BoundSearch, HighlyReliableGridKeepsQ) {
    Graph G = reltest::GridGraph(4, 4, 1 - 1e-12);
    G.Q.assign(G.FO.size(), 1e-12);
    BoundSearch search(G, {1, 16}, 6);
    search.Refine({}, 2000);
    const ReliabilityBounds b = search.Bounds();
    EXPECT_GT(b.failureLower, 1.9e-24);
    EXPECT_LT(b.failureUpper, 2.1e-24);
    EXPECT_GT(b.lower, 0.999);
    EXPECT_GE(b.upper, b.lower);
}

TEST(BoundSearch, MemoryCapKeepsValidBounds) {
    const Graph G = reltest::GridGraph(3, 4, 0.8);
    const std::vector<Edge> edges = GraphEdges(G);
    const mpq_class exactQ = reltest::ExactFailure(12, edges, Terminals{1, 12}, 7);
    const mpq_class exactR = 1 - exactQ; // p + q = 1 here
    for (std::size_t cap : {std::size_t(1), std::size_t(100), std::size_t(2000)}) {
        BoundSearch search(G, {1, 12}, 7, nullptr, cap);
        const BoundSearch::Halt halt = search.Refine({});
        EXPECT_EQ(halt, BoundSearch::Halt::Memory) << cap;
        ExpectBrackets(search.Bounds(), exactR, exactQ, "cap " + std::to_string(cap));
    }
    // A pool that others share: the search takes from it and gives everything back.
    MemoryPool pool(1 << 20);
    {
        BoundSearch search(G, {1, 12}, 7, &pool);
        search.Refine({}, 50);
        EXPECT_GT(pool.used(), 0u);
    }
    EXPECT_EQ(pool.used(), 0u);
}

TEST(BoundSearch, StopAndRefusals) {
    const Graph G = reltest::GridGraph(5, 5, 0.9);
    std::stop_source stop;
    stop.request_stop();
    BoundSearch search(G, {1, 25}, 12);
    EXPECT_EQ(search.Refine(stop.get_token()), BoundSearch::Halt::Stopped);
    // A time already past starts no step: the search, and its bounds, stay as they were. (A
    // time limit is kept to within one step, however many steps were asked for.)
    const ReliabilityBounds before = search.Bounds();
    EXPECT_EQ(search.Refine({}, 256, nullptr, std::chrono::steady_clock::now()),
              BoundSearch::Halt::Expanded);
    EXPECT_EQ(search.steps(), 0u);
    EXPECT_EQ(search.Bounds().lower, before.lower);
    EXPECT_EQ(search.Bounds().upper, before.upper);
    EXPECT_EQ(
        search.Refine({}, 3, nullptr, std::chrono::steady_clock::now() + std::chrono::hours(1)),
        BoundSearch::Halt::Expanded);
    EXPECT_EQ(search.steps(), 3u);
    EXPECT_THROW(BoundSearch(G, {1, 26}, 4), std::invalid_argument);
    Graph broken = G;
    broken.KAO.back() += 1;
    EXPECT_THROW(BoundSearch(broken, {1, 2}, 4), std::invalid_argument);
    // One terminal (or the same twice): R = 1.
    BoundSearch one(G, {3, 3}, 0);
    EXPECT_EQ(one.Bounds().lower, 1.0);
    EXPECT_EQ(one.Bounds().failureUpper, 0.0);
}

} // namespace

namespace {

// The stopped calculation's bounds bracket the value that an unhindered one gives.
void ExpectBracketsValue(const ReliabilityBounds& b, const QueryResult& exact,
                         const std::string& what) {
    EXPECT_LE(b.lower, exact.reliability) << what;
    EXPECT_GE(b.upper, exact.reliability) << what;
    EXPECT_LE(b.failureLower, exact.unreliability) << what;
    EXPECT_GE(b.failureUpper, exact.unreliability) << what;
}

TEST(Anytime, QuickQueryIsTheExactCalculation) {
    const Graph G = reltest::GridGraph(5, 5, 0.9);
    const QueryResult plain = RunQuery(G, 1, 25, 10);
    AnytimeOptions generous;
    generous.timeLimitSeconds = 1e300; // beyond the clock's range: no limit
    const AnytimeResult run = RunQueryWithin(G, {1, 25}, 10, {}, generous);
    ASSERT_TRUE(run.exact());
    EXPECT_EQ(run.query.reliability, plain.reliability); // the same double
    EXPECT_EQ(run.query.unreliability, plain.unreliability);
    // Three terminals too.
    const AnytimeResult three = RunQueryWithin(G, {1, 25, 5}, 10, {}, {});
    ASSERT_TRUE(three.exact());
    EXPECT_EQ(three.query.reliability, RunQuery(G, Terminals{1, 25, 5}, 10).reliability);
}

TEST(Anytime, EveryStopGivesBoundsAroundTheValue) {
    // A 7x7 grid at D = 18 takes the exact calculation over a second here (D = 16 became too
    // quick to be stopped reliably); the stops come after a tenth of that, the search starting
    // at once.
    const Graph G = reltest::GridGraph(7, 7, 0.9);
    constexpr std::uint16_t D = 18;
    const QueryResult exact = RunQuery(G, 1, 49, D);

    AnytimeOptions limit;
    limit.timeLimitSeconds = 0.15;
    limit.searchDelay = std::chrono::milliseconds(0);
    const AnytimeResult timed = RunQueryWithin(G, {1, 49}, D, {}, limit);
    ASSERT_EQ(timed.stop, StopCause::TimeLimit);
    EXPECT_GT(timed.searchSteps, 0u);
    ExpectBracketsValue(timed.bounds, exact, "time limit");
    // Tighter than the cheap bounds of the routes and cuts alone.
    const ReliabilityBounds root = BoundSearch(G, {1, 49}, D).Bounds();
    EXPECT_LT(timed.bounds.upper - timed.bounds.lower, root.upper - root.lower);

    FactoringOptions small;
    small.memoryBytes = 1 << 20;
    const AnytimeResult memory = RunQueryWithin(G, {1, 49}, D, small, {});
    ASSERT_EQ(memory.stop, StopCause::Memory);
    EXPECT_NE(memory.message.find("1 MiB"), std::string::npos) << memory.message;
    ExpectBracketsValue(memory.bounds, exact, "memory");

    // A stop from another thread, as Ctrl-C or Cancel gives, with the meter read on the way.
    std::stop_source stop;
    FactoringOptions stoppable;
    stoppable.stop = stop.get_token();
    BoundsMeter meter;
    AnytimeOptions watched;
    watched.meter = &meter;
    watched.searchDelay = std::chrono::milliseconds(0);
    std::thread press([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop.request_stop();
    });
    const AnytimeResult stopped = RunQueryWithin(G, {1, 49}, D, stoppable, watched);
    press.join();
    ASSERT_EQ(stopped.stop, StopCause::Interrupted);
    ExpectBracketsValue(stopped.bounds, exact, "stop");
    ReliabilityBounds shown;
    ASSERT_TRUE(meter.Read(shown));
    EXPECT_EQ(shown.lower, stopped.bounds.lower);

    // Stopped before the search began: the bounds of a short search, still around the value.
    std::stop_source early;
    early.request_stop();
    FactoringOptions stoppedAlready;
    stoppedAlready.stop = early.get_token();
    const AnytimeResult at0 = RunQueryWithin(G, {1, 49}, D, stoppedAlready, {});
    ASSERT_EQ(at0.stop, StopCause::Interrupted);
    ExpectBracketsValue(at0.bounds, exact, "stopped at once");
}

TEST(Anytime, BoundsTightenWhileEveryCoreIsBusy) {
    // The search runs where the cores are idle, and at full priority only in the last tenth of
    // the time limit; with every core kept busy by other work, that tenth still tightens the
    // bounds beyond the cheap ones, for two terminals (around the value) and for three (whose
    // value takes the engine seconds); and so does a stop by the memory budget without a limit.
    const Graph G = reltest::GridGraph(7, 7, 0.9);
    constexpr std::uint16_t D = 18;
    std::atomic<bool> spin{true};
    std::vector<std::jthread> busy;
    for (unsigned i = 0; i < AvailableCores(); ++i)
        busy.emplace_back([&] {
            while (spin.load(std::memory_order_relaxed)) {}
        });
    AnytimeOptions limit;
    limit.timeLimitSeconds = 0.5;
    limit.searchDelay = std::chrono::milliseconds(0);
    // Under the input order the two-terminal calculation takes several times as long as under
    // the automatic one (3.3 s here), so that the limit stops it on any machine.
    FactoringOptions slow;
    slow.edgeOrder = EdgeOrder::Input;
    const AnytimeResult two = RunQueryWithin(G, {1, 49}, D, slow, limit);
    const AnytimeResult three = RunQueryWithin(G, {1, 49, 7}, D, slow, limit);
    // Stopped by the memory budget, without a time limit: the search that found no core to
    // spare catches up once the calculation has let go of its cores.
    FactoringOptions small = slow;
    small.memoryBytes = std::size_t(48) << 20;
    AnytimeOptions unlimited;
    unlimited.searchDelay = std::chrono::milliseconds(0);
    const AnytimeResult memory = RunQueryWithin(G, {1, 49}, D, small, unlimited);
    spin = false;
    busy.clear();
    ASSERT_EQ(memory.stop, StopCause::Memory);
    for (const auto& [run, terminals] :
         {std::pair{&two, Terminals{1, 49}}, std::pair{&three, Terminals{1, 49, 7}},
          std::pair{&memory, Terminals{1, 49}}}) {
        const std::string what = std::to_string(terminals.size()) + " terminals";
        ASSERT_EQ(run->stop, run == &memory ? StopCause::Memory : StopCause::TimeLimit) << what;
        EXPECT_GT(run->searchSteps, 0u) << what;
        if (terminals.size() == 2) ExpectBracketsValue(run->bounds, RunQuery(G, 1, 49, D), what);
        const ReliabilityBounds root = BoundSearch(G, terminals, D).Bounds();
        EXPECT_LT(run->bounds.upper - run->bounds.lower, root.upper - root.lower) << what;
    }
}

TEST(Threads, OtherRunnableThreadsCountsTheBusyOnesButNotTheCaller) {
#ifdef __linux__
    // A reading serves for a few milliseconds, and a thread just started runs until it waits:
    // each count is awaited (a second at most).
    auto settlesAt = [](unsigned count) {
        for (int tries = 0; tries < 1000; ++tries) {
            if (OtherRunnableThreads() == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    EXPECT_TRUE(settlesAt(0)); // this thread alone, and it is not counted
    std::atomic<bool> spin{true};
    std::vector<std::jthread> busy;
    for (int i = 0; i < 3; ++i)
        busy.emplace_back([&] {
            while (spin.load(std::memory_order_relaxed)) {}
        });
    // A thread that waits is not runnable.
    std::mutex mutex;
    std::condition_variable_any never;
    std::jthread sleeper([&](std::stop_token stop) {
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
    });
    EXPECT_TRUE(settlesAt(3));
    spin = false;
    busy.clear();
    EXPECT_TRUE(settlesAt(0));
#else
    GTEST_SKIP() << "Linux only";
#endif
}

TEST(Threads, RunOnlyWhenIdleLowersOnlyItsOwnThread) {
#ifdef __linux__
    int inThread = -1;
    std::thread([&] {
        RunOnlyWhenIdle();
        inThread = sched_getscheduler(0);
    }).join();
    EXPECT_EQ(inThread, SCHED_IDLE);
    EXPECT_NE(sched_getscheduler(0), SCHED_IDLE);
#else
    GTEST_SKIP() << "Linux only";
#endif
}

// Waits for the neighbouring values to be in (Stop would cut them short).
ReliabilityBounds FinishedBounds(NeighbourSearch& search) {
    while (!search.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return search.Bounds();
}

const auto Never = std::chrono::steady_clock::now() + std::chrono::hours(24);

// Random small graphs from every corner: the bracket from the values at other bounds holds the
// value at D, against exact sums; where the bound binds it is R(D - 1) and R(no bound) widened.
TEST(NeighbourSearch, BracketsTheExactValue) {
    std::mt19937_64 rng(1218);
    int strict = 0;
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = 3 + rng() % 6;
        const std::vector<Edge> edges = CornerGraph(rng, n);
        const Terminals K{1, std::uint16_t(n)};
        const std::uint16_t D = std::uint16_t(1 + rng() % n);
        const Graph G = reltest::MakeGraph(n, edges);
        const std::string what = "round " + std::to_string(round);
        NeighbourSearch search(G, K, D, {}, Never);
        const ReliabilityBounds b = FinishedBounds(search);
        ExpectBrackets(b, ExactReliability(n, edges, K, D), reltest::ExactFailure(n, edges, K, D),
                       what);
        // A valid bracket can still be loose: it is exactly the neighbours' values, widened.
        const std::uint32_t distance = BreadthFirst(G, 1).distance[n];
        const bool binds = !ClassicalEngineSuits(G, K, D);
        if (binds) {
            const ReliabilityBounds above = AroundExact(RunQuery(G, K, NoBound), G);
            EXPECT_EQ(b.upper, above.upper) << what;
            EXPECT_EQ(b.failureLower, above.failureLower) << what;
        } else {
            EXPECT_EQ(b.upper, 1.0) << what; // the query is the classical value itself
        }
        // The highest bound below D that still binds: the last value from below.
        std::optional<std::uint16_t> top;
        for (std::uint32_t d = distance; d < D && !ClassicalEngineSuits(G, K, std::uint16_t(d));
             ++d)
            top = std::uint16_t(d);
        if (top) {
            const ReliabilityBounds below = AroundExact(RunQuery(G, K, *top), G);
            EXPECT_GE(b.lower, below.lower) << what;
            EXPECT_LE(b.failureUpper, below.failureUpper) << what;
            strict += b.lower > 0.0 && b.upper < 1.0;
        } else {
            EXPECT_EQ(b.lower, 0.0) << what;
        }
    }
    EXPECT_GT(strict, 5); // the table reaches cases where both sides say something
}

// The 4x4 grid corner to corner at D = 8, p = 0.9: R(7) < R(8) < R(no bound), and the bracket
// is their widened values, a few parts in 10^11 wide around each.
TEST(NeighbourSearch, GridBetweenItsNeighbours) {
    const Graph G = reltest::GridGraph(4, 4, 0.9);
    NeighbourSearch search(G, {1, 16}, 8, {}, Never);
    const ReliabilityBounds b = FinishedBounds(search);
    const QueryResult below = RunQuery(G, 1, 16, 7), at = RunQuery(G, 1, 16, 8),
                      above = RunQuery(G, 1, 16, NoBound);
    ASSERT_LT(below.reliability, at.reliability);
    ASSERT_LT(at.reliability, above.reliability);
    EXPECT_LE(b.lower, below.reliability);
    EXPECT_GT(b.lower, below.reliability * (1 - 1e-10));
    EXPECT_GE(b.upper, above.reliability);
    EXPECT_LT(b.upper, above.reliability * (1 + 1e-10));
    EXPECT_LE(b.failureUpper, below.unreliability * (1 + 1e-10));
    EXPECT_GE(b.failureLower, above.unreliability * (1 - 1e-10));
    ExpectBracketsValue(b, at, "grid");
}

// Before anyCoreFrom a step starts only on a core the rest of the process leaves idle: with
// every core busy no value comes in until then, and the same values come after it; with the
// cores idle they come at once.
TEST(NeighbourSearch, WaitsForAnIdleCoreUntilItsTime) {
    const Graph G = reltest::GridGraph(4, 4, 0.9);
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    NeighbourSearch idle(G, {1, 16}, 8, {}, Never, false, later);
    const ReliabilityBounds free = FinishedBounds(idle);
    EXPECT_GT(idle.values(), 0u);

    std::atomic<bool> spin{true};
    std::vector<std::jthread> busy;
    for (unsigned i = 0; i < AvailableCores(); ++i)
        busy.emplace_back([&] {
            while (spin.load(std::memory_order_relaxed)) {}
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past the last reading's life
    const auto from = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    NeighbourSearch waiting(G, {1, 16}, 8, {}, Never, false, from);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(waiting.values(), 0u);
    const ReliabilityBounds b = FinishedBounds(waiting);
    spin = false;
    busy.clear();
    EXPECT_GE(std::chrono::steady_clock::now(), from);
    EXPECT_EQ(b.lower, free.lower);
    EXPECT_EQ(b.upper, free.upper);
}

// The widening and the intersection: 0 and 1 stay within [0, 1], values below the normal range
// keep a bracket, and two brackets that cannot both hold leave the first as it was.
TEST(NeighbourSearch, WideningAndIntersection) {
    const Graph G = reltest::GridGraph(3, 3, 0.5);
    struct Case {
        double r, q;
    };
    for (const Case& c :
         {Case{0.0, 1.0}, Case{1.0, 0.0}, Case{1e-300, 1.0}, Case{0.75, 0.25}, Case{1.0, 1e-300}}) {
        QueryResult exact;
        exact.reliability = c.r;
        exact.unreliability = c.q;
        const ReliabilityBounds b = AroundExact(exact, G);
        EXPECT_LE(b.lower, c.r);
        EXPECT_GE(b.upper, c.r);
        EXPECT_LE(b.failureLower, c.q);
        EXPECT_GE(b.failureUpper, c.q);
        EXPECT_GE(b.lower, 0.0);
        EXPECT_LE(b.upper, 1.0);
        EXPECT_LT(b.upper - b.lower, 1e-10);
        EXPECT_LT(b.failureUpper - b.failureLower, 1e-10);
    }
    const ReliabilityBounds a{0.2, 0.6, 0.4, 0.8}, inside{0.3, 0.5, 0.5, 0.7},
        apart{0.7, 0.9, 0.1, 0.3};
    const ReliabilityBounds both = Intersect(a, inside);
    EXPECT_EQ(both.lower, 0.3);
    EXPECT_EQ(both.upper, 0.5);
    EXPECT_EQ(both.failureLower, 0.5);
    EXPECT_EQ(both.failureUpper, 0.7);
    const ReliabilityBounds kept = Intersect(a, apart);
    EXPECT_EQ(kept.lower, 0.2);
    EXPECT_EQ(kept.upper, 0.6);
}

// An end already past, or a stop, ends every step: nothing is known, and nothing hangs.
TEST(NeighbourSearch, EndAndStop) {
    const Graph G = reltest::GridGraph(7, 7, 0.9);
    // The classical value of this grid takes milliseconds, so a search that started a step
    // before it saw the end would fill in the upper bound; a few rounds give it the chance.
    for (int round = 0; round < 20; ++round) {
        NeighbourSearch past(G, {1, 49}, 30, {}, std::chrono::steady_clock::now());
        const ReliabilityBounds none = FinishedBounds(past);
        EXPECT_EQ(none.lower, 0.0);
        EXPECT_EQ(none.upper, 1.0);
    }
    NeighbourSearch stopped(G, {1, 49}, 30, {}, Never);
    stopped.Stop();
    EXPECT_TRUE(stopped.finished());
    EXPECT_LE(stopped.Bounds().lower, stopped.Bounds().upper);
    // A memory budget too small for any step: each refuses, and the search ends.
    FactoringOptions tiny;
    tiny.memoryBytes = 1 << 10;
    NeighbourSearch starved(G, {1, 49}, 30, tiny, Never);
    EXPECT_EQ(FinishedBounds(starved).upper, 1.0);
}

// The 7x7 grid at D = 30 is far beyond a few seconds, but its classical value and its values
// up to D = 16 or so take milliseconds: with them, the bounds after a short time limit are
// within the classical value, and hold the value at a bound the calculation can reach.
TEST(Anytime, NeighbouringValuesTightenTheBounds) {
    const Graph G = reltest::GridGraph(7, 7, 0.9);
    AnytimeOptions limit;
    limit.timeLimitSeconds = 5;
    const AnytimeResult run = RunQueryWithin(G, {1, 49}, 30, {}, limit);
    ASSERT_EQ(run.stop, StopCause::TimeLimit);
    const QueryResult classical = RunQuery(G, 1, 49, NoBound);
    EXPECT_GE(run.bounds.upper, classical.reliability);
    EXPECT_LE(run.bounds.upper, AroundExact(classical, G).upper);
    EXPECT_LE(run.bounds.failureLower, classical.unreliability);
    EXPECT_GE(run.bounds.failureLower, AroundExact(classical, G).failureLower);
    // R(30) >= R(14), and the search alone could not come near it.
    const QueryResult at14 = RunQuery(G, 1, 49, 14);
    EXPECT_GT(run.bounds.lower, at14.reliability * (1 - 1e-10));
    EXPECT_LE(run.bounds.lower, run.bounds.upper);
}

TEST(Anytime, BadInputIsRefusedAsTheCalculationRefusesIt) {
    Graph G = reltest::GridGraph(3, 3, 0.9);
    // A vertex that is not there is never joined, as in the calculation.
    const AnytimeResult outside = RunQueryWithin(G, Terminals{1, 10}, 4, {}, {});
    ASSERT_TRUE(outside.exact());
    EXPECT_EQ(outside.query.reliability, 0.0);
    G.P[0] = 1.5;
    EXPECT_THROW(RunQueryWithin(G, Terminals{1, 9}, 4, {}, {}), std::invalid_argument);
}

TEST(Estimate, IntervalCoversTheExactValue) {
    std::mt19937_64 rng(2525);
    int misses = 0, rounds = 0;
    for (int round = 0; round < 40; ++round) {
        const std::size_t n = 4 + rng() % 5;
        const std::vector<Edge> edges = CornerGraph(rng, n);
        Terminals K{1, std::uint16_t(n)};
        if (round % 5 == 0) K.push_back(2);
        const std::uint16_t D = std::uint16_t(2 + rng() % n);
        const Graph G = reltest::MakeGraph(n, edges);
        const double exactQ = reltest::ExactFailure(n, edges, K, D).get_d();
        EstimateOptions options;
        options.samples = 20000;
        options.confidence = 0.999;
        options.seed = std::uint64_t(round);
        options.searchSteps = rng() % 2 ? 0 : 5; // sampling from the root too
        const Estimate e = EstimateQuery(G, K, D, options);
        const std::string what = "round " + std::to_string(round);
        EXPECT_LE(e.failureLower, e.unreliability) << what;
        EXPECT_LE(e.unreliability, e.failureUpper) << what;
        EXPECT_LE(e.bounds.failureLower, e.failureLower) << what;
        EXPECT_GE(e.bounds.failureUpper, e.failureUpper) << what;
        EXPECT_NEAR(e.reliability, 1 - e.unreliability, 1e-15) << what;
        ++rounds;
        misses += exactQ < e.failureLower * (1 - 1e-12) || exactQ > e.failureUpper * (1 + 1e-12);
    }
    // At 99.9 % a miss in 40 is already unlikely; the seeds are fixed, so this is repeatable.
    EXPECT_EQ(misses, 0) << "of " << rounds;
}

TEST(Estimate, SameSeedSameEstimateOnAnyNumberOfThreads) {
    const Graph G = reltest::GridGraph(5, 5, 0.9);
    EstimateOptions options;
    options.samples = 50000;
    options.seed = 7;
    options.searchSteps = 50;
    options.threads = 1;
    const Estimate one = EstimateQuery(G, {1, 25}, 10, options);
    options.threads = 3;
    const Estimate three = EstimateQuery(G, {1, 25}, 10, options);
    EXPECT_EQ(one.unreliability, three.unreliability);
    EXPECT_EQ(one.failureLower, three.failureLower);
    EXPECT_EQ(one.samples, 50000u);
    EXPECT_EQ(three.samples, 50000u);
    options.seed = 8;
    EXPECT_NE(EstimateQuery(G, {1, 25}, 10, options).unreliability, one.unreliability);
}

// Highly reliable links: Q = 2q^2 + ... on a grid, q = 1e-6. Crude sampling would need 1e12
// samples to see one failure; conditioning on the routes' failure keeps the relative error.
TEST(Estimate, RelativeErrorStaysBoundedForTinyQ) {
    Graph G = reltest::GridGraph(5, 5, 1 - 1e-6);
    G.Q.assign(G.FO.size(), 1e-6);
    const QueryResult exact = RunQuery(G, 1, 25, 10);
    EstimateOptions options;
    options.relativeError = 0.02;
    options.searchSteps = 0; // the sampling alone, from the root
    const Estimate e = EstimateQuery(G, {1, 25}, 10, options);
    EXPECT_TRUE(e.reachedTarget);
    EXPECT_LT(e.samples, 10'000'000u) << e.samples;
    EXPECT_NEAR(e.unreliability, exact.unreliability, 0.06 * exact.unreliability);
    EXPECT_LE(e.failureLower, exact.unreliability);
    EXPECT_GE(e.failureUpper, exact.unreliability);
}

TEST(Estimate, RefusalsAndDecidedQueries) {
    const Graph G = reltest::GridGraph(3, 3, 0.9);
    EstimateOptions none;
    EXPECT_THROW(EstimateQuery(G, {1, 9}, 4, none), std::invalid_argument);
    EstimateOptions bad;
    bad.samples = 10;
    bad.confidence = 1.0;
    EXPECT_THROW(EstimateQuery(G, {1, 9}, 4, bad), std::invalid_argument);
    // Beyond reach: exactly 0, no samples needed.
    EstimateOptions some;
    some.samples = 10;
    const Estimate cut = EstimateQuery(G, {1, 9}, 3, some);
    EXPECT_EQ(cut.reliability, 0.0);
    EXPECT_EQ(cut.samples, 0u);
}

} // namespace

namespace {

// A case of the benchmark suite that the exact engine solves: the generated 50-vertex, 70-edge
// graph (seed 1), 1 to 50, at p = 0.9 and p = 0.999; the search stopped after several numbers
// of splits brackets the exact value each time, and the estimate's 99.9 % interval covers it.
TEST(BoundSearch, SuiteCaseStoppedAtSeveralPoints) {
    for (double p : {0.9, 0.999}) {
        Graph G;
        GenerateNMGraph(50, 70, G, 1);
        std::fill(G.P.begin(), G.P.end(), p);
        for (std::uint16_t D : {9, 12}) {
            const QueryResult exact = RunQuery(G, 1, 50, D);
            const std::string what = "p " + std::to_string(p) + " D " + std::to_string(D);
            BoundSearch search(G, {1, 50}, D);
            for (std::uint64_t steps : {0, 10, 100, 1000}) {
                search.Refine({}, steps);
                ExpectBracketsValue(search.Bounds(), exact, what);
            }
            EstimateOptions options;
            options.samples = 100000;
            options.confidence = 0.999;
            options.seed = D;
            options.searchSteps = 1000;
            const Estimate e = EstimateQuery(G, {1, 50}, D, options);
            EXPECT_LE(e.failureLower, exact.unreliability) << what;
            EXPECT_GE(e.failureUpper, exact.unreliability) << what;
            EXPECT_LE(e.lower, exact.reliability) << what;
            EXPECT_GE(e.upper, exact.reliability) << what;
        }
    }
}

} // namespace
