#include "reliability/DiamConstrReliabCalculation.h"

#include "graph/GraphOperations.h"

#include <stdexcept>

namespace rel {

bool DiamFeasible(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D) {
    const std::uint32_t distance = BreadthFirst(G, s).distance[t];
    return distance != SearchTree::Unreached && distance <= D;
}

double CalcDiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                            const FactoringOptions& options, FactoringStats* stats) {
    if (!IsWellFormed(G)) throw std::invalid_argument("the graph breaks the KAO,FO conventions");
    const std::size_t n = G.KAO.size() - 1;
    if (s < 1 || s > n || t < 1 || t > n) return 0.0;
    if (s == t) return 1.0;
    if (!DiamFeasible(G, s, t, D)) return 0.0;
    return DecompDiamConstrReliab(G, s, t, D, options, stats);
}

} // namespace rel
