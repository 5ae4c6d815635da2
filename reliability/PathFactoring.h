// Exact diameter-constrained reliability of one graph, by factoring on the edges of its paths.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"

#include <cstddef>
#include <cstdint>

namespace rel {

// Probability that s and t are joined in G by a path of at most D working edges, every edge
// working independently with the probability P gives it.
//
// Method: the s-t paths of at most D edges are listed (EnumeratePaths) and the edges on them
// numbered (BuildEdgeTable). An edge of reliability 1 counts as working and one of reliability 0
// as failed from the start. Then the lowest-numbered uncertain edge is split on: the branch where
// it works, weighted by p, and the branch where it fails, weighted by 1 - p. A branch ends with
// 1 when some path has all its edges working, with 0 when every path has a failed edge. The works
// term is rounded to a double; (1 - p), the fails product and the sum are formed in long double
// and rounded to a double. With memoisation the sub-problem of a split is recognised by its pivot
// and the remaining edge sets of the live paths, which fix its value to the last bit.
//
// That is the method options.method = Plain names, and the value every engine reproduces: the
// factoring with its cache (Factoring) gives the same double, and so does the diagram engine
// (Diagram, the default) under EdgeOrder::Input; under EdgeOrder::Auto it agrees within rounding.
//
// Preconditions: G is well formed (std::invalid_argument otherwise).
// Result: a double in [0, 1]; 1 when s = t; 0 when s or t lies outside 1..n or no s-t path of at
// most D edges exists. Memory beyond the budget ends the call with MemoryLimitExceeded, a stop
// request with CalculationCancelled; the plain recursion refuses (std::length_error) more
// uncertain edges than its stack can take.
double DiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                        const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// DiamConstrReliab, which also reports the longest path length.
//
// Returns the same double as DiamConstrReliab(G, s, t, D) for the D given on entry, and writes
// into D the largest edge count among the s-t paths of at most D edges (0 when there are none,
// and when s = t). For every bound b from that length up to the entry bound, DiamConstrReliab
// gives the same double under the input edge order and with the factoring; the automatic order
// is chosen per bound and agrees within rounding.
double DiamConstrReliabBound(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t& D,
                             const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// Most uncertain edges the plain recursion takes: each one is a level of the call stack.
inline constexpr std::size_t PlainFactoringMaxEdges = 4000;

} // namespace rel
