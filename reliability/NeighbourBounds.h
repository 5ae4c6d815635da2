// Bounds on a query from exact values at other bounds: a path of at most d edges has at most D
// edges for d <= D, so R(d) <= R(D) <= R(no bound), and the failure probabilities the other way.
// Far cheaper than the query itself where it is out of reach: each step of the bound costs the
// exact engine a factor of two or three, and the classical value has an engine of its own.
#pragma once

#include "reliability/BoundSearch.h"
#include "reliability/DiamConstrReliabCalculation.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace rel {

// The bracket [lower, upper] that an exact result of a query on G is known to lie in, R and Q
// each widened outward by more than the engines' rounding can be (a relative 1e-11, plus a
// little per vertex and edge, plus 1e-290 for values below the normal range).
// Output: 0 <= lower <= upper <= 1, 0 <= failureLower <= failureUpper <= 1.
ReliabilityBounds AroundExact(const QueryResult& exact, const Graph& G);

// Both brackets at once: the larger lower and the smaller upper bound of each. Two brackets
// that do not overlap (which valid ones cannot) give a, the first, unchanged.
ReliabilityBounds Intersect(const ReliabilityBounds& a, const ReliabilityBounds& b);

// The exact values at other bounds than D, calculated one after another on a thread of its own
// while the query at D runs.
//
// Definition: R(d) for d from the largest distance between two terminals up, each the new lower
// bound on R(D), as long as each step is expected to take at most a sixteenth of the time until
// `end` (a step takes two or three times the one before); then R with no bound, the upper bound
// (unless no bound from D on can bind, ClassicalEngineSuits: the query is then the classical
// value itself); then the steps from below again, up to D - 1, while one is expected to end
// before `end`. The first step that does not finish ends the steps from below; at `end` every
// step stops. Each runs on one thread under `options` (its pool, its edge order), stops within
// milliseconds of Stop(), and what it would throw (memory, bad input) only ends that step.
// Bounds() is [0, 1] until a value is in. With onlyWhenIdle the thread runs only on cores that
// nothing else wants (RunOnlyWhenIdle): for a query without a time limit, whose bounds matter
// only if it is stopped, and which should not be slowed for them. Before anyCoreFrom, a step
// starts only where the process's other threads leave a core idle (ACoreIsIdle):
// a query with a time limit that keeps every core busy is left alone until then.
//
// Precondition: G outlives the search.
class NeighbourSearch {
public:
    NeighbourSearch(const Graph& G, const std::vector<std::uint16_t>& terminals, std::uint16_t D,
                    const FactoringOptions& options, std::chrono::steady_clock::time_point end,
                    bool onlyWhenIdle = false,
                    std::chrono::steady_clock::time_point anyCoreFrom = {});
    ~NeighbourSearch(); // stops and waits for the thread
    NeighbourSearch(const NeighbourSearch&) = delete;
    NeighbourSearch& operator=(const NeighbourSearch&) = delete;

    ReliabilityBounds Bounds() const;
    // Changes each time a value comes in, so that a caller can tell new bounds.
    unsigned values() const;
    bool finished() const; // every step has ended
    void Stop();

private:
    void Run(std::stop_token stop);
    // Exact R at bound d within stop; false when the step stopped or failed.
    bool Step(std::uint16_t d, std::stop_token stop);

    const Graph& G_;
    std::vector<std::uint16_t> terminals_;
    std::uint16_t D_;
    FactoringOptions options_;
    std::chrono::steady_clock::time_point end_, anyCoreFrom_;

    mutable std::mutex mutex_;
    std::condition_variable_any wake_; // the timer of end_
    ReliabilityBounds bounds_;
    unsigned values_ = 0;
    bool finished_ = false;
    std::jthread thread_;
};

} // namespace rel
