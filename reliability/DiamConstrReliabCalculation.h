// The one entry to the calculation: the two-terminal diameter-constrained reliability.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/ChainDecomposition.h"
#include "reliability/PathEnumeration.h"
#include "reliability/PathFactoring.h"

#include <cstdint>

namespace rel {

// Whether t is reached from s and their distance in edges, every edge working, is at most D.
// Breadth-first, O(n + FO.size()). Precondition: G is well formed and 1 <= s, t <= n.
bool DiamFeasible(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D);

// Probability that s and t are joined by a path of at most D working edges.
//
// Returns 0.0 when s or t lies outside 1..n or when no path of at most D edges joins them even
// with every edge working (then nothing else runs); 1.0 when s = t (the empty path); otherwise
// the decomposition along the chain of blocks between s and t.
// Preconditions: G is well formed (std::invalid_argument otherwise); the conventions of the
// graph check (symmetry, no loops, no repeats, equal reliabilities on both entries of an edge).
double CalcDiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                            const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

} // namespace rel
