#include "reliability/DiamConstrReliabCalculation.h"

#include "graph/GraphOperations.h"

#include <chrono>
#include <stdexcept>

namespace rel {

bool DiamFeasible(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D) {
    const std::uint32_t distance = BreadthFirst(G, s).distance[t];
    return distance != SearchTree::Unreached && distance <= D;
}

namespace {

double Calculate(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                 const FactoringOptions& options, FactoringStats* stats,
                 std::uint16_t* chainBlocks) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    const std::size_t n = G.KAO.size() - 1;
    if (s < 1 || s > n || t < 1 || t > n) return 0.0;
    if (s == t) return 1.0;
    if (!DiamFeasible(G, s, t, D)) return 0.0;
    return DecompDiamConstrReliab(G, s, t, D, options, stats, chainBlocks);
}

} // namespace

double CalcDiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                            const FactoringOptions& options, FactoringStats* stats) {
    return Calculate(G, s, t, D, options, stats, nullptr);
}

QueryResult RunQuery(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                     const FactoringOptions& options) {
    QueryResult result;
    const auto start = std::chrono::steady_clock::now();
    result.reliability = Calculate(G, s, t, D, options, &result.stats, &result.chainBlocks);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace rel
