#include "reliability/DiamConstrReliabCalculation.h"

#include "graph/GraphOperations.h"
#include "reliability/QueryPlan.h"

#include <chrono>
#include <stdexcept>

namespace rel {

bool DiamFeasible(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D) {
    const std::uint32_t distance = BreadthFirst(G, s).distance[t];
    return distance != SearchTree::Unreached && distance <= D;
}

double CalcDiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                            const FactoringOptions& options, FactoringStats* stats) {
    return DecompDiamConstrReliab(G, s, t, D, options, stats);
}

QueryResult RunQuery(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                     const FactoringOptions& options) {
    QueryResult result;
    const auto start = std::chrono::steady_clock::now();
    const PlannedValues planned = PlanQuery(G, s, t, D, D, options, &result.stats);
    result.chainBlocks = planned.chainBlocks;
    result.reliability = planned.at(D);
    result.unreliability = planned.failureAt(D);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace rel
