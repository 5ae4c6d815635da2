/*
 * Answers two-terminal queries: feasibility by one breadth-first search here, the probabilities by
 * handing the pair on.
 */
#include "reliability/DiamConstrReliabCalculation.h"

#include "graph/GraphOperations.h"
#include "reliability/KTerminal.h"
#include "reliability/QueryPlan.h"

#include <stdexcept>

namespace rel {

bool DiamFeasible(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D) {
    const std::uint32_t distance = BreadthFirst(G, s).distance[t];
    // Unreached marks no route, so it is ruled out before the comparison; a distance of 3 passes D
    // = 3 but not D = 2.
    return distance != SearchTree::Unreached && distance <= D;
}

// Checks no argument itself; a null stats is passed on as null.
double CalcDiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                            const FactoringOptions& options, FactoringStats* stats) {
    return DecompDiamConstrReliab(G, s, t, D, options, stats);
}

// When s = t the list holds that vertex twice.
QueryResult RunQuery(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                     const FactoringOptions& options) {
    // The pair as a terminal list: the same planner call, the same doubles.
    return RunQuery(G, std::vector<std::uint16_t>{s, t}, D, options);
}

} // namespace rel
