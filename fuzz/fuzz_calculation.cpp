// The calculation on small graphs: the plain recursion, the memoised factoring and the diagram
// engine under the input order give one double; the automatic order and the layer engine agree
// within 1e-12 with a sum over all edge states, and within 1e-12 relative with the plain
// recursion.
#include "byte_graphs.h"
#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "support.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t n = 2 + data[0] % 6;
    const auto s = std::uint16_t(1 + data[1] % n), t = std::uint16_t(1 + data[2] % n);
    const auto D = std::uint16_t(data[3] % (n + 1));
    const double levels[] = {0.0, 1.0, 0.5, 0.9, 0.1, 1e-300, 1.0 - 0x1p-53, 0.333};
    const std::vector<rel::WeightedEdge> edges =
        relfuzz::EdgesFromBytePairs(data, size, 4, n, 3, 12, levels);
    const rel::Graph g = rel::GraphFromEdges(n, edges);
    const double plain = rel::CalcDiamConstrReliab(g, s, t, D, {.method = rel::Method::Plain});
    const rel::FactoringOptions same[] = {
        {.method = rel::Method::Factoring, .smallFactoringEdges = 0},
        {.edgeOrder = rel::EdgeOrder::Input, .tinyGraphEdges = 0},
    };
    for (const auto& options : same)
        if (std::bit_cast<std::uint64_t>(rel::CalcDiamConstrReliab(g, s, t, D, options)) !=
            std::bit_cast<std::uint64_t>(plain))
            std::abort();
    const double expected = s == t ? 1.0 : reltest::BruteForce(n, edges, s, t, D);
    if (std::abs(plain - expected) > 1e-12) std::abort();
    // Relative to the plain recursion as well, which keeps values that only links of p = 1e-300
    // give; below the normal range sums may round apart.
    const auto apart = [plain](double value) {
        return std::abs(value - plain) > 1e-12 * plain + 1e-290;
    };
    const double automatic = rel::CalcDiamConstrReliab(g, s, t, D, {.tinyGraphEdges = 0});
    if (std::abs(automatic - expected) > 1e-12 || apart(automatic)) std::abort();
    // The unreliability, summed on its own, completes R in every engine.
    for (const rel::Method method : {rel::Method::Diagram, rel::Method::Factoring}) {
        const rel::QueryResult r = rel::RunQuery(g, s, t, D, {.method = method});
        if (!(r.unreliability >= 0.0 && r.unreliability <= 1.0) ||
            std::abs(r.unreliability - (1.0 - expected)) > 1e-12)
            std::abort();
    }
    if (s != t) {
        rel::FactoringStats stats;
        const rel::BudgetValues layers = rel::LayerReliab(g, s, t, D, D, {}, stats);
        if (std::abs(layers.at(D) - expected) > 1e-12 || apart(layers.at(D))) std::abort();
    }
    return 0;
}
