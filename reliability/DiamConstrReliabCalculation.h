// The one entry to the calculation: the two-terminal diameter-constrained reliability.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/BlockEngine.h"
#include "reliability/ChainDecomposition.h"
#include "reliability/PathEnumeration.h"
#include "reliability/PathFactoring.h"
#include "reliability/QueryPlan.h"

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
// G must keep the conventions of the KAO,FO form (ConventionError); a graph that breaks one is
// refused with std::invalid_argument naming it. options choose the engine, the memory budget
// (MemoryLimitExceeded beyond it) and the stop token (CalculationCancelled); stats receives what
// the engines did.
double CalcDiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                            const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// The bound that stands for none: a graph has at most 65535 vertices, so no simple path has
// more edges, and the value at this bound is the classical s-t reliability.
inline constexpr std::uint16_t NoBound = 65535;

// One calculation with what the front ends show besides the value.
struct QueryResult {
    double reliability = 0.0;
    double unreliability = 1.0; // 1 - reliability to full relative precision, summed on its own
    FactoringStats stats;
    // Number of blocks on the chain from s to t; 0 when they are not joined within D, s = t,
    // or they lie outside the component of vertex 1 (the chain is then not looked for).
    std::uint16_t chainBlocks = 0;
    double seconds = 0.0; // wall-clock time of the calculation
};

// The query every front end runs: CalcDiamConstrReliab with its stats, chain and time.
// Same preconditions, refusals and exceptions.
QueryResult RunQuery(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                     const FactoringOptions& options = {});

} // namespace rel
