// The seam between the decomposition and the engines: the reliability of one graph between two
// vertices for a range of distance budgets.
//
// Calls run one way: the query planner (QueryPlan.h) calls BlockReliabilities, which picks one
// engine (LayerReliab, DiagramReliab or the factoring of PathFactoring.h) and checks what it
// gives; no engine calls back into the seam or into another engine.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"

#include <cstdint>
#include <vector>

namespace rel {

// R(w) for the budgets w = lo..hi, with the longest s-t path length within hi.
//
// The contract every engine's result meets once the seam has checked it:
// - lo <= longest <= hi; longest is the largest edge count of an s-t path of at most hi edges
//   (whatever the edges' reliabilities), or lo when there is no such path;
// - values has exactly longest - lo + 1 entries, values[w - lo] = R(w), each in [0, 1] and
//   nondecreasing in w (within rounding under the automatic edge order);
// - R(w) = values.back() for every w from longest to hi; all 0 when there is no path;
// - failures[w - lo] = Q(w), the probability that no path of at most w edges works, summed on
//   its own to full relative precision (never 1 - R(w)); as long as values, each in [0, 1] and
//   nonincreasing in w, and R(w) + Q(w) = 1 within rounding.
struct BudgetValues {
    std::uint16_t lo = 0;
    std::uint16_t longest = 0;
    std::vector<double> values;
    std::vector<double> failures;

    double at(std::uint32_t w) const {
        if (w < lo) return 0.0;
        return w - lo < values.size() ? values[w - lo] : values.back();
    }
    double failureAt(std::uint32_t w) const {
        if (w < lo) return 1.0;
        return w - lo < failures.size() ? failures[w - lo] : failures.back();
    }
};

// Probability that s and t are joined in G by at most w working edges, for every w from lo to
// hi, by the engine options.method names.
//
// Every engine gives each value exactly; the diagram engine under EdgeOrder::Input and both
// factoring engines give the plain recursion's double to the last bit, the diagram engine under
// EdgeOrder::Auto agrees within rounding. Budgets at and above the longest path length share
// one value.
//
// Preconditions: G is well formed and follows the graph conventions; 1 <= s, t <= n; s != t;
// lo <= hi. Output: the contract of BudgetValues, asserted in checking builds. Memory beyond the
// budget ends the call with MemoryLimitExceeded, a stop request with CalculationCancelled. stats
// receives what the engine did.
// With Method::Diagram, graphs of at most options.tinyGraphEdges edges are factored, with
// EdgeOrder::Auto small dense graphs go to the layer engine, budgets no s-t path can exceed go
// to the classical engine, and the rest to the diagram engine. With EdgeOrder::Auto and
// options.pinchLook, where the diagram engine's look at a large closure finds the values at
// small bounds approaching their limit fast (PinchWanted), the budgets from a bound d below hi
// on take R(d) where Q(d) and the classical Q agree within PinchRelative of the classical R and
// Q (Pinch.h): R(d) <= R(w) <= R(no bound), so such a value is as exact as the engine's own
// rounding; the larger budgets are not calculated.
BudgetValues BlockReliabilities(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                                std::uint16_t hi, const FactoringOptions& options,
                                FactoringStats& stats);

// Probability that s and t are joined in G by a path of at most D working edges: the whole
// graph through the seam, without the chain decomposition (BlockReliabilities at the one budget
// D). The factoring methods give the plain recursion's double, and so does the diagram engine
// under EdgeOrder::Input.
//
// Preconditions: G is well formed (std::invalid_argument otherwise).
// Result: a double in [0, 1]; 1 when s = t; 0 when s or t lies outside 1..n or no s-t path of at
// most D edges exists. Same exceptions as BlockReliabilities; the plain recursion refuses
// (std::length_error) more uncertain edges than its stack can take.
double DiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                        const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// DiamConstrReliab, which also reports the longest path length: writes into D the largest edge
// count among the s-t paths of at most D edges (0 when there are none, and when s = t). For
// every bound from that length up to the entry bound the value is the same.
double DiamConstrReliabBound(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t& D,
                             const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// The diagram engine behind BlockReliabilities.
//
// The s-t paths of at most w edges are built, for every w of the range at once, as one reduced
// zero-suppressed decision diagram by a frontier-based search over the edges in a chosen order:
// a state holds the remaining budget and, per frontier vertex, its degree so far and the other
// end of its path piece; states that cannot reach t within the budget are cut off by a distance
// bound. Edges of reliability 0 and 1 are then applied, and only the minimal edge sets kept, so
// that every sub-diagram stands for one sub-function. The probability that some path works is
// the memoised split on each diagram node's edge: works (the union of both children, minimal
// sets kept) weighted by p, fails (the low child) by 1 - p, with the rounding of the factoring;
// under the input order, the edges the diagram skips are folded in as the factoring does.
// Under the automatic order, a piece of the graph that hangs between two vertices and holds
// neither terminal is first calculated on its own, as the law of its shortest crossing within
// the room the bound leaves, and drawn as parallel edges of those lengths (diagram/Pieces.h).
// A closure that passes options.conditionAfterSplits splits is probed for edges at the
// terminals whose two sides share (almost) nothing; when two or more qualify, it is abandoned and
// run as one part per assignment of those edges (diagram/Conditioning.h), on up to
// options.threads threads (a thread out of parts joining one still running), combined in a fixed
// order: the value does not depend on the number of threads, and agrees with the unconditioned
// one to rounding. With options.pinchLook that look may end the call instead with PinchWanted,
// which the seam (BlockReliabilities) takes up.
BudgetValues DiagramReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                           std::uint16_t hi, const FactoringOptions& options,
                           FactoringStats& stats);

// The layer engine behind BlockReliabilities, for small dense graphs.
//
// The breadth-first layers from s are the distances: the probability that the s-t distance is k
// is summed over the shapes the layers 1..k-1 can take, each vertex joining the next layer when
// some edge from the last one works. A state is the set of vertices not yet reached that can
// still reach t in time, and the part of the last layer with an edge into it; the work grows as
// 4^n, whatever the bound, and one pass gives every budget. Exact within rounding, not the
// factoring's double; `longest` is the longest path (over vertex sets, at most 2^14 of them),
// also where edges of reliability 0 leave it without any chance.
BudgetValues LayerReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                         std::uint16_t hi, const FactoringOptions& options, FactoringStats& stats);

// The classical engine behind BlockReliabilities, for budgets no s-t path can exceed.
//
// Only the edges on simple s-t paths matter; those of reliability 1 join their ends, those of
// reliability 0 are dropped. Under EdgeOrder::Auto, chains through vertices of degree two and
// parallel edges then count as one edge each (SeriesParallelReducedAnyLength). A frontier search
// over the rest, in a chosen order, keeps as its state the partition of the frontier vertices
// into the pieces the working edges have joined and the pieces holding s and t; a branch ends when
// s and t meet, or when the piece of one of them leaves the frontier. The states' values are then
// summed from the last level up with the factoring's rounding, so that under EdgeOrder::Input the
// value is the plain recursion's double. The number of states grows with the partitions of the
// widest frontier (a grid of width w: about the Catalan number of w + 1).
//
// Precondition: as BlockReliabilities, and every s-t path has at most lo edges
// (ClassicalEngineSuits). Output: the one value R(lo) = R(hi) with longest = lo. Memory beyond
// the budget, or a frontier of more than 250 vertices, ends the call with MemoryLimitExceeded.
BudgetValues ClassicalReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                             std::uint16_t hi, const FactoringOptions& options,
                             FactoringStats& stats);

// Whether no s-t path of G is longer than lo: lo + 1 is at least the number of vertices on
// simple s-t paths.
bool ClassicalEngineSuits(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo);

// The classical reliability of several terminals: the probability that the working edges join
// every one of K (given once each, at least one) into one piece, with its failure probability
// summed on its own. ClassicalReliab's search, which is this for K = {s, t}, with the pieces that
// hold a terminal marked: a branch ends when one piece holds every terminal, or when a piece
// holding some leaves the frontier. Exact within rounding. Memory beyond the budget, or a
// frontier of more than 250 vertices, ends the call with MemoryLimitExceeded.
Chance ClassicalTerminalsReliab(const Graph& G, const std::vector<std::uint16_t>& K,
                                const FactoringOptions& options, FactoringStats& stats);

// Whether no bound from lo on can bind for the terminals K: every simple path between two of
// them has at most lo edges.
bool ClassicalEngineSuits(const Graph& G, const std::vector<std::uint16_t>& K, std::uint16_t lo);

// Whether the layer engine is the better choice for G: few vertices and many edges.
bool LayerEngineSuits(const Graph& G);

inline constexpr std::size_t LayerEngineMaxVertices = 14;

} // namespace rel
