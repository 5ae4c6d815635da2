// Several terminals: the probability that every pair of them is joined within the bound.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/Importance.h"
#include "reliability/QueryPlan.h"
#include "reliability/ReliabilityPolynomial.h"
#include "reliability/ReliabilityProfile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace rel {

// Every vertex of G, 1..n: the terminals of the all-terminal measure.
std::vector<std::uint16_t> AllVertices(const Graph& G);

// The diameter-constrained K-terminal reliability for every bound d = lo..hi: the probability
// that every pair of the terminals is joined by a path of at most d working edges.
//
// Terminals given twice count once. With two distinct terminals this is PlanQuery for the first
// and the other, the same doubles to the last bit; with one, the value 1 from lo on. With more,
// the edges that can lie on a pair's route within hi are ordered as the diagram engine orders
// them (from the two terminals farthest apart); terminals on pendant trees move to where their
// tree hangs (PeelPendantTrees), a cut vertex that parts the terminals splits the query into its
// sides (SplitAtCutVertex), and otherwise each pair's bounded paths are built as a diagram over
// that one order for all bounds at once, and their conjunction is evaluated by splitting edge
// by edge over the tuple of the pairs' diagram nodes (equal tuples are one state, shared by all
// bounds), or, from options.frontierSearchTerminals on (17), the distance frontier search runs.
// One bound that no path between two terminals can exceed (lo = hi, ClassicalEngineSuits) is
// the classical value, from the classical engine (ClassicalTerminalsReliab). Every value is
// exact within rounding; each comes with its failure probability, summed on its own.
//
// Preconditions: G keeps the conventions of the KAO,FO form (std::invalid_argument otherwise);
// lo <= hi. A terminal outside 1..n, an empty list, or a pair not joined within hi gives
// joined = false; from is the largest distance between two terminals (at least lo), constantFrom
// the bound from which no pair has a longer path (at most hi). chainBlocks is that of the
// two-terminal query, 0 for more terminals. Memory beyond the budget ends the call with
// MemoryLimitExceeded, a stop request with CalculationCancelled.
PlannedValues PlanTerminals(const Graph& G, const std::vector<std::uint16_t>& terminals,
                            std::uint16_t lo, std::uint16_t hi,
                            const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// RunQuery for several terminals: PlanTerminals at the one bound D, with stats and time.
QueryResult RunQuery(const Graph& G, const std::vector<std::uint16_t>& terminals, std::uint16_t D,
                     const FactoringOptions& options = {});

// ReliabilityProfile for several terminals: R(d) from the largest distance between two
// terminals up to Dmax or the longest path of any pair. Two terminals give the two-terminal
// profile; one gives from = 0 and the value 1.
Profile ReliabilityProfile(const Graph& G, const std::vector<std::uint16_t>& terminals,
                           std::optional<std::uint16_t> Dmax = std::nullopt,
                           const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// LinkImportance for several terminals: every edge's importance for the probability that every
// pair of them is joined within D, from one pass over the pairs' diagrams in conjunction (also
// for many terminals). Two terminals give the two-terminal importance. Throws
// std::invalid_argument for a terminal outside 1..n, as the two-terminal importance does.
ImportanceResult LinkImportance(const Graph& G, const std::vector<std::uint16_t>& terminals,
                                std::uint16_t D, const FactoringOptions& options = {});

// The reliability polynomial for several terminals: N_k counts the sets of k working edges
// (out of the graph's m) under which every pair of terminals is joined within D. Two terminals
// give the two-terminal counts. links as for the two-terminal counts: of working links then.
Polynomial ReliabilityPolynomial(const Graph& G, const std::vector<std::uint16_t>& terminals,
                                 std::uint16_t D, const FactoringOptions& options = {},
                                 const std::vector<std::uint32_t>& links = {});

} // namespace rel
