#include "reliability/NeighbourBounds.h"

#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/KTerminal.h"
#include "reliability/Threads.h"

#include <algorithm>
#include <cmath>

namespace rel {

ReliabilityBounds AroundExact(const QueryResult& exact, const Graph& G) {
    // The engines sum non-negative terms, a product of at most one factor per edge each, and
    // hold each other within 1e-12 relative in the tests; the slack is well beyond that.
    const double slack = 1e-11 + double(G.KAO.size() + G.FO.size()) * 0x1p-50;
    constexpr double tiny = 1e-290;
    auto down = [&](double x) {
        return std::clamp(std::nextafter(x * (1.0 - slack) - tiny, 0.0), 0.0, 1.0);
    };
    auto up = [&](double x) {
        return std::clamp(std::nextafter(x * (1.0 + slack) + tiny, 2.0), 0.0, 1.0);
    };
    ReliabilityBounds b;
    b.lower = down(exact.reliability);
    b.upper = up(exact.reliability);
    b.failureLower = down(exact.unreliability);
    b.failureUpper = up(exact.unreliability);
    return b;
}

ReliabilityBounds Intersect(const ReliabilityBounds& a, const ReliabilityBounds& b) {
    ReliabilityBounds out;
    out.lower = std::max(a.lower, b.lower);
    out.upper = std::min(a.upper, b.upper);
    out.failureLower = std::max(a.failureLower, b.failureLower);
    out.failureUpper = std::min(a.failureUpper, b.failureUpper);
    if (out.lower > out.upper || out.failureLower > out.failureUpper) return a;
    return out;
}

namespace {

// The largest distance between two of the terminals, every edge working: below it R is 0.
// Precondition: every terminal is a vertex of G. 0 when two of them are not joined at all (R is
// then 0 at every bound).
std::uint16_t LargestDistance(const Graph& G, const std::vector<std::uint16_t>& terminals) {
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i + 1 < terminals.size(); ++i) {
        const SearchTree tree = BreadthFirst(G, terminals[i]);
        for (std::size_t j = i + 1; j < terminals.size(); ++j) {
            const std::uint32_t d = tree.distance[terminals[j]];
            if (d == SearchTree::Unreached) return 0;
            largest = std::max(largest, d);
        }
    }
    return std::uint16_t(std::min<std::uint32_t>(largest, NoBound - 1));
}

} // namespace

NeighbourSearch::NeighbourSearch(const Graph& G, const std::vector<std::uint16_t>& terminals,
                                 std::uint16_t D, const FactoringOptions& options,
                                 std::chrono::steady_clock::time_point end, bool onlyWhenIdle,
                                 std::chrono::steady_clock::time_point anyCoreFrom)
    : G_(G), terminals_(terminals), D_(D), options_(options), end_(end), anyCoreFrom_(anyCoreFrom) {
    options_.threads = 1; // the query itself has the other cores
    options_.progress = nullptr;
    thread_ = std::jthread([this, onlyWhenIdle](std::stop_token stop) {
        if (onlyWhenIdle) RunOnlyWhenIdle();
        Run(stop);
    });
}

NeighbourSearch::~NeighbourSearch() {
    Stop();
}

void NeighbourSearch::Stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

ReliabilityBounds NeighbourSearch::Bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
}

unsigned NeighbourSearch::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool NeighbourSearch::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool NeighbourSearch::Step(std::uint16_t d, std::stop_token stop) {
    FactoringOptions options = options_;
    options.stop = std::move(stop);
    QueryResult r;
    try {
        r = RunQuery(G_, terminals_, d, options);
    } catch (...) {
        // Stopped, out of memory, or refused: the query at D says so itself where it matters.
        return false;
    }
    const ReliabilityBounds b = AroundExact(r, G_);
    std::lock_guard lock(mutex_);
    ReliabilityBounds known = bounds_;
    if (d > D_) {
        known.upper = std::min(known.upper, b.upper);
        known.failureLower = std::max(known.failureLower, b.failureLower);
    } else {
        known.lower = std::max(known.lower, b.lower);
        known.failureUpper = std::min(known.failureUpper, b.failureUpper);
    }
    bounds_ = Intersect(bounds_, known);
    ++values_;
    return true;
}

void NeighbourSearch::Run(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Every step stops at end_: a timer stops them all.
    std::stop_source phase;
    std::stop_callback forward(stop, [&] { phase.request_stop(); });
    std::mutex timerMutex;
    std::jthread timer([&](std::stop_token ended) {
        std::unique_lock lock(timerMutex);
        wake_.wait_until(lock, ended, end_, [] { return false; });
        if (!ended.stop_requested()) phase.request_stop();
    });

    const std::size_t n = G_.KAO.size() - 1;
    bool valid = terminals_.size() >= 2 && D_ != 0;
    for (std::uint16_t x : terminals_) valid = valid && x >= 1 && x <= n;
    const std::uint16_t from = valid ? LargestDistance(G_, terminals_) : 0;
    // From below, each bound the next lower bound on R, until one does not finish or the bound
    // no longer binds (that value is the query's own). A step costs the engine two or three
    // times the one before it; a step expected to take longer than `most` waits.
    std::uint16_t d = from;
    Clock::duration last{0};
    bool chain = from > 0;
    // The timer thread may not have run yet when end_ is already past, so the clock is read too.
    auto open = [&] { return !phase.stop_requested() && Clock::now() < end_; };
    // Before anyCoreFrom_, a step waits for a core the rest of the process leaves idle.
    std::mutex waitMutex;
    std::condition_variable_any turn;
    auto awaitCore = [&] {
        std::unique_lock lock(waitMutex);
        while (open() && Clock::now() < anyCoreFrom_ && !ACoreIsIdle())
            turn.wait_for(lock, phase.get_token(), std::chrono::milliseconds(20),
                          [] { return false; });
    };
    auto climb = [&](Clock::duration most) {
        while (chain && d < D_ && open() && 3 * last <= most &&
               !ClassicalEngineSuits(G_, terminals_, d)) {
            awaitCore();
            if (!open()) break;
            const auto before = Clock::now();
            chain = Step(d, phase.get_token());
            last = Clock::now() - before;
            ++d;
        }
    };
    if (valid) {
        // The cheap bounds first, then no bound (unless the query's bound no longer binds: it is
        // then the classical value itself), then the chain again as far as the time allows.
        climb((end_ - start) / 16);
        if (D_ != NoBound && open() && !ClassicalEngineSuits(G_, terminals_, D_)) {
            awaitCore();
            if (open()) Step(NoBound, phase.get_token());
        }
        climb(end_ - Clock::now());
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
}

} // namespace rel
