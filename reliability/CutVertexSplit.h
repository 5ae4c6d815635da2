// Several terminals on both sides of a cut vertex: each side's distances to it, convolved.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"
#include "reliability/TerminalEngine.h"
#include "reliability/diagram/DiagramCommon.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rel {

// The spread of terminals with offsets (PeelPendantTrees) over seq, split at a cut vertex.
//
// Definition: when v is a cut vertex of the graph of seq, every route between terminals on two
// sides of v passes v, and a route between two terminals of one side never leaves it (it would
// pass v twice). So at bound d the query holds exactly when, on each side C with terminals T,
// every pair of T holds within d (event A) and, with X the largest of d(a, v) + offset(a) over a
// in T, X + X' <= d for every two sides, and X <= d - offset(v) when v is a terminal itself.
// Sides are independent: each gives P(A and X <= x) for every x by the pair diagrams with v as
// one more terminal whose pairs have the bound x (PairDiagramValues, one run for all x and d),
// and the sides are combined one by one over the largest X so far. R sums nonnegative terms;
// Q = P(earlier sides fail) + sum over y of P(earlier hold with largest y) P(next fails with
// d - y), also of nonnegative terms.
//
// The cut vertex taken is the one whose largest side has the fewest edges, among those whose
// every side has fewer than options.frontierSearchTerminals terminals with v (of more than 64 cut
// vertices, 64 spread evenly over them are weighed); sides are not split again.
// Returns nothing when no cut vertex qualifies (the caller runs an engine on the whole).
// Preconditions: those of PairDiagramSpread, with at least two terminals; every edge of seq lies
// on a route between two terminals. Memory beyond the budget ends the call with
// MemoryLimitExceeded, a stop request with CalculationCancelled.
std::optional<TerminalSpread> SplitAtCutVertex(const std::vector<diagram::Edge>& seq, std::size_t n,
                                               const std::vector<std::uint16_t>& K,
                                               const std::vector<std::uint16_t>& offsets,
                                               std::uint16_t lo, std::uint16_t hi,
                                               const FactoringOptions& options,
                                               FactoringStats& stats);

} // namespace rel
