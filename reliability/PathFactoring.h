// Exact diameter-constrained reliability of one graph, by factoring on the edges of its paths.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"

#include <cstddef>
#include <cstdint>

namespace rel {

// The factoring engine: probability that s and t are joined in G by a path of at most D working
// edges, every edge working independently with the probability P gives it.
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
// factoring with its cache (Factoring, also taken for Diagram here) gives the same double.
//
// Preconditions: G is well formed and follows the graph conventions, 1 <= s, t <= n, s != t.
// Result: the probability r in [0, 1] as above, with q, the probability that no path works,
// summed over the failing branches (weighted by the edges' failure probabilities, FailureOf) to
// full relative precision; an edge with q > 0 stays uncertain even where p rounds to 1. longest
// receives the largest edge count among the s-t paths of at most D edges (0 when there are none).
// Memory beyond the budget ends the call with MemoryLimitExceeded, a stop request with
// CalculationCancelled; the plain recursion refuses (std::length_error) more uncertain edges than
// its stack can take.
Chance FactorPaths(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                   const FactoringOptions& options, FactoringStats& stats, std::uint16_t& longest);

// Most uncertain edges the plain recursion takes: each one is a level of the call stack.
inline constexpr std::size_t PlainFactoringMaxEdges = 4000;

} // namespace rel
