// The classical engine's derivatives: what each edge's reliability does to the s-t reliability
// without a bound, for link importance. (Its values for the seam are declared in BlockEngine.h.)
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/DiagramCommon.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace rel {

struct ClassicalDerivatives {
    Chance value;                     // R and Q, each to full relative precision
    std::vector<diagram::Edge> edges; // every edge of G on a simple s-t path, in the input order
    std::vector<double> derivative;   // entry i: the derivative of R by the p of edges[i]
};

// The classical s-t reliability of G (s and t joined by working edges, whatever the length) and
// its derivative by the p of every edge on a simple s-t path, the certain edges (p = 0 or 1)
// among them.
//
// The classical engine's frontier search over those edges, with chains through vertices of
// degree two and parallel edges drawn as one edge and under its automatic order whatever the
// options say (the input order is the reference of values, not of derivatives): every state's
// children and its chance of being reached are kept, then one pass from the bottom sums, for
// each drawn edge, that chance times Q(fails) - Q(works) of the two children, taken from the
// side whose values are the smaller (FailureDrop), so that a link keeps the relative precision
// of its importance in a very reliable network. A drawn edge's derivative goes to the edges it
// stands for by the chain rule (diagram::InputDerivatives).
//
// Output: value within rounding of the classical reliability (R + Q = 1 within rounding); one
// derivative per entry of edges, each in [0, 1], exact to a few roundings of the Q (or R) values
// it is the difference of; all 0 when s = t or t cannot be reached. std::nullopt where the search
// passes maxStates states (when not 0). Memory: 16 bytes per state of the whole search, besides
// the widest level's table. Preconditions: G keeps the KAO,FO conventions; 1 <= s, t <= n.
// Memory beyond the budget, or a frontier of more than 250 vertices, ends the call with
// MemoryLimitExceeded; a stop request with CalculationCancelled.
std::optional<ClassicalDerivatives> ClassicalReliabDerivatives(const Graph& G, std::uint16_t s,
                                                               std::uint16_t t,
                                                               const FactoringOptions& options,
                                                               FactoringStats& stats,
                                                               std::uint64_t maxStates = 0);

} // namespace rel
