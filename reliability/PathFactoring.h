// Exact diameter-constrained reliability of one graph, by factoring on the edges of its paths.
#pragma once

#include "graph/TypesUnit.h"

#include <cstddef>
#include <cstdint>

namespace rel {

struct FactoringOptions {
    // Reuse the value of a sub-problem met before. The plain recursion solves it again; both
    // give the same double, the cache only saves time.
    bool memoise = true;
    // Memory the cache may take; when it is full, nothing more is stored and results stay exact.
    std::size_t cacheBytes = std::size_t(1) << 30;
};

struct FactoringStats {
    std::uint64_t splits = 0;    // splits on a pivot edge
    std::uint64_t cacheHits = 0; // sub-problems answered from the cache
    bool cacheFull = false;      // the cache stopped taking entries
};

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
// Preconditions: G is well formed (std::invalid_argument otherwise).
// Result: a double in [0, 1]; 1 when s = t; 0 when s or t lies outside 1..n or no s-t path of at
// most D edges exists. Memory exhaustion ends the call with std::bad_alloc; the plain recursion
// refuses (std::length_error) more uncertain edges than its stack can take.
double DiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                        const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// DiamConstrReliab, which also reports the longest path length.
//
// Returns the same double as DiamConstrReliab(G, s, t, D) for the D given on entry, and writes
// into D the largest edge count among the s-t paths of at most D edges (0 when there are none,
// and when s = t). For every bound b from that length up to the entry bound, DiamConstrReliab
// gives the same double.
double DiamConstrReliabBound(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t& D,
                             const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// Most uncertain edges the plain recursion takes: each one is a level of the call stack.
inline constexpr std::size_t PlainFactoringMaxEdges = 4000;

} // namespace rel
