// Guaranteed bounds on a query's reliability that tighten while the search runs: a partial
// factoring whose decided outcomes and open states bracket R and Q at every moment.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"
#include "reliability/EdgeStates.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <vector>

namespace rel {

// lower <= R <= upper and failureLower <= Q <= failureUpper, Q to full relative precision.
struct ReliabilityBounds {
    double lower = 0.0, upper = 1.0;
    double failureLower = 0.0, failureUpper = 1.0;
};

// The latest bounds of a running search, for another thread to show.
class BoundsMeter {
public:
    void Publish(const ReliabilityBounds& b) {
        std::lock_guard lock(mutex_);
        bounds_ = b;
        known_ = true;
    }
    // False until the first bounds are in.
    bool Read(ReliabilityBounds& b) const {
        std::lock_guard lock(mutex_);
        if (known_) b = bounds_;
        return known_;
    }

private:
    mutable std::mutex mutex_;
    ReliabilityBounds bounds_;
    bool known_ = false;
};

// The bound search of the query "every pair of terminals joined within D".
//
// A state fixes some edges as working or failed and leaves the others open; its mass is the
// chance of its fixed edges (kept twice: from the reliabilities p for the bounds on R, from the
// failure probabilities q for those on Q). The root fixes only the certain edges. Each step takes
// the open state whose bracket (StateGraph::Bounds, times its mass) is widest and splits it along
// a shortest route of working and open edges between a pair not yet joined: the route's first
// open edge fails; or it works and the second fails; ...; or all of them work. A child that the
// working edges already satisfy, or that cannot be satisfied, is decided. Then
//   decided working mass + sum over open states of mass x holdLower <= R
//                   <= decided working mass + sum over open states of mass x holdUpper,
// and the same for Q with the decided failing mass. The root's bracket alone is the cheap bound:
// edge-disjoint routes within D on one side, disjoint cuts on the other.
//
// Memory: each open state holds its edge states (2 bits an edge) and is charged to the pool;
// the search stops growing, keeping its bounds, when capBytes are used or the pool is full.
class BoundSearch {
public:
    // Preconditions: G keeps the KAO,FO conventions (std::invalid_argument otherwise); every
    // terminal is from 1 to n (std::invalid_argument otherwise). Fewer than two distinct
    // terminals give R = 1.
    BoundSearch(const Graph& G, const std::vector<std::uint16_t>& terminals, std::uint16_t D,
                MemoryPool* pool = nullptr, std::size_t capBytes = std::size_t(1) << 28);
    ~BoundSearch();
    BoundSearch(const BoundSearch&) = delete;
    BoundSearch& operator=(const BoundSearch&) = delete;

    enum class Halt {
        Closed,   // no open state is left: the bounds meet (within rounding)
        Stopped,  // the stop token
        Memory,   // the cap or the pool
        Expanded, // the number of steps asked for, or the time `until`
    };
    // Splits open states until one of the halts. meter, when given, receives the bounds about
    // every tenth of a second and at every halt but Expanded. No step starts at `until` or later
    // (with many terminals a step can take a good part of a second).
    Halt Refine(
        std::stop_token stop, std::uint64_t steps = UINT64_MAX, BoundsMeter* meter = nullptr,
        std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

    // The bounds now, summed afresh over the open states and widened outward by more than their
    // rounding errors can be (exact when every outcome is decided one way); never looser than
    // an earlier call's. Output: 0 <= lower <= upper <= 1, 0 <= failureLower <= failureUpper <= 1.
    ReliabilityBounds Bounds() const;

    std::uint64_t steps() const { return steps_; }

    // What the estimator samples: the open states with their mass (from q) and bracket on Q,
    // and the decided failing mass.
    struct Open {
        long double mass, failLower, failUpper;
        std::uint32_t slot;
    };
    std::vector<Open> OpenStates() const;
    void StateOf(std::uint32_t slot, EdgeStates& out) const;
    long double decidedFailing() const { return failDecided_; }
    const StateGraph& graph() const { return graph_; }

private:
    struct Entry {
        long double gap; // the state's share of the bounds' gap (the larger of R's and Q's)
        std::uint32_t slot;
        bool operator<(const Entry& o) const { return gap < o.gap; }
    };
    struct Stored {
        long double massR, massQ; // from p and from q
        long double holdLower, holdUpper, failLower, failUpper;
    };
    // Judges the state and keeps it as decided mass or as an open state. Precondition: Reserve
    // made room for it.
    void Add(const EdgeStates& state, long double massR, long double massQ);
    bool Reserve(std::size_t count); // free slots for count states, charged; false when full
    std::uint32_t Store(const EdgeStates& state);

    StateGraph graph_;
    std::size_t words_ = 0; // 64-bit words per stored state
    std::vector<std::uint64_t> packed_;
    std::vector<Stored> info_;
    std::vector<std::uint32_t> free_;
    std::vector<Entry> heap_;
    long double holdDecided_ = 0.0L, failDecided_ = 0.0L; // from p, from q
    // Mass that underflowed to 0 on the way down: unknown to either side, so it widens both.
    long double lostR_ = 0.0L, lostQ_ = 0.0L;
    std::uint64_t decisions_ = 0;
    mutable ReliabilityBounds best_; // the tightest bounds given so far
    std::uint64_t steps_ = 0;
    MemoryPool own_;
    MemoryPool* pool_;
    std::size_t charged_ = 0, cap_;
    bool full_ = false;
    std::chrono::steady_clock::time_point published_{}; // when the meter last got the bounds
};

} // namespace rel
