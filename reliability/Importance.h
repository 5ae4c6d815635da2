// Which link to reinforce: the importance of every edge for one s-t query, in one pass.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"
#include "reliability/diagram/DiagramCommon.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rel {

// The importance of one edge u-v (u < v) for the query.
struct EdgeImportance {
    std::uint16_t u = 0, v = 0;
    double p = 0.0, q = 1.0; // the edge's reliability and failure probability
    // Birnbaum importance: R(p_e = 1) - R(p_e = 0), the derivative of R by p_e.
    double birnbaum = 0.0;
    // Criticality: birnbaum * q_e / Q, the chance that the edge has failed given that the query
    // fails and would not have had it worked (0 when Q = 0).
    double criticality = 0.0;
    // What making the edge perfect gains: R(p_e = 1) - R = q_e * birnbaum.
    double gain = 0.0;
};

struct ImportanceResult {
    double reliability = 0.0;
    double unreliability = 1.0;
    std::vector<EdgeImportance> edges; // every edge of G, in the order of GraphEdges
    // The bound d < D whose measures stand for D's where the calculation was pinched (below);
    // 0 where they are D's own.
    std::uint16_t pinchedAt = 0;
};

// What the front ends say of a pinched result: "the measures at D = d, which no larger bound
// changes within rounding" with d = result.pinchedAt; empty where the measures are D's own.
inline std::string PinchedMeasuresNote(const ImportanceResult& result) {
    if (result.pinchedAt == 0) return {};
    return "the measures at D = " + std::to_string(result.pinchedAt) +
           ", which no larger bound changes within rounding";
}

// The importance of every edge of G for the probability that s and t are joined by a path of at
// most D working edges.
//
// One decision diagram of the bounded s-t paths of the whole graph (in the order the options
// name; under the automatic order with its pieces drawn as bundles and its chains and parallel
// edges as single edges, as the diagram engine draws them, and a large one moved to another
// order where the engine's look would move it, OrderAtLook), evaluated once bottom-up for R and
// Q, then once top-down for the chance of reaching each node: an edge's Birnbaum importance is the
// sum over its nodes of that chance times the difference its state makes,
// Q(fails) - Q(works) = R(works) - R(fails), taken from the side whose values are the smaller so
// that it keeps its relative precision for very reliable links and for hopeless ones. The chance
// down a working branch is taken from p where p is small, so that links of tiny reliability
// (1e-300) pass their share on. A drawn edge's importance goes to the edges it stands for: by the
// chain rule along chains and across parallel edges, and to a piece's edges through the weights
// of its crossing lengths, in a pass of the same kind over the piece.
//
// Each term is exact to a few roundings of the values it is the difference of: an importance far
// below R and Q at its nodes (1e-17 where both are near 0.5), or inside a piece far below the gain
// of a shorter crossing, is exact to about 1e-16 of them, not to its own size, and may come out
// as 0 (Interoute, 1 to 100 at D = 40 with p = 0.999: Timisoara-Haskovo 7.3e-20 or 1.5e-19 by
// the order, where Q is 1e-3). Edges on no s-t path
// within D get exactly 0, and so does every edge when s = t or t is out of reach. Certain edges
// (p = 0 or 1) get their importance too. Every measure lies in [0, 1].
//
// Where no s-t path is longer than D (no bound, NoBound, or D at least the number of vertices on
// the s-t routes less one) and under the automatic order, the measures come from the classical
// engine's derivatives instead (ClassicalReliabDerivatives), whose frontier states do not grow
// with the paths: the same contract.
//
// Large bounds on reliable links are pinched as the value is (FactoringOptions::pinchLook, under
// the automatic order): where the look at a large closure sees the values approach their limit
// fast, the measures are those of a smaller bound d at which they agree with the classical ones
// (ImportancePinches), and pinchedAt says which. d is chosen for the gap to close to the
// smallest of the links' min(p, q) times the value's tolerance, since a link's importance moves
// by up to the gap over its min(p, q). The classical end comes from the classical engine. Where
// no such d is found within three runs (MaxNarrowedPinchRuns), or the classical importance is the
// larger calculation, the measures are D's own.
//
// Preconditions: G keeps the conventions of the KAO,FO form (std::invalid_argument otherwise);
// 1 <= s, t <= n. Memory beyond the budget ends the call with MemoryLimitExceeded, a stop request
// with CalculationCancelled.
ImportanceResult LinkImportance(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                                const FactoringOptions& options = {});

// Whether the measures at a bound d (lower) and with no bound (classical), for the same query and
// graph, pinch every bound D between: their values agree within `relative` (Pinches), and each
// link's Birnbaum importance within `relative` of the larger of its own at d and the classical
// min(R, Q). Then each link's importance at D lies within twice that of lower's: R(d) <= R(D) <=
// R(no bound) holds with the link working and with it failing, and R(works) = R + q I,
// R(fails) = R - p I, so I(D) lies between I(d) + p (I(none) - I(d)) - gap and
// I(d) + q (I(none) - I(d)) + gap, the gap being Q(d) - Q(no bound).
bool ImportancePinches(const ImportanceResult& lower, const ImportanceResult& classical,
                       double relative);

// Fills the measures of out.edges from the derivative of R by each edge of seq (entry e for
// seq[e]; edges of G not in seq keep 0) and out.unreliability.
void ImportanceFromDerivatives(const std::vector<diagram::Edge>& seq,
                               const std::vector<double>& derivative, ImportanceResult& out);

} // namespace rel
