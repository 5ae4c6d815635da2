// Link importance on small graphs, for two terminals and for several: under the automatic and the
// input order, R and Q and every edge's Birnbaum importance, gain and criticality agree within
// 1e-12 (criticality 1e-9, where Q is not tiny) with the exact sums with the edge made perfect
// and broken; each measure lies in [0, 1].
#include "byte_graphs.h"
#include "exact.h"
#include "graph/GraphOperations.h"
#include "reliability/KTerminal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

bool Near(double value, const mpq_class& exact, double tolerance) {
    return std::abs(value - exact.get_d()) <= tolerance;
}

bool Unit(double x) {
    return x >= 0.0 && x <= 1.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t n = 2 + data[0] % 7;
    std::vector<std::uint16_t> K; // a terminal mask over the vertices
    for (std::size_t v = 1; v <= n; ++v)
        if (data[1] >> (v - 1) & 1) K.push_back(std::uint16_t(v));
    if (K.empty()) return 0;
    const auto D = std::uint16_t(data[2] % (n + 2));
    const double levels[] = {0.0, 1.0, 0.5, 0.9, 0.1, 1e-300, 1.0 - 0x1p-53, 0.333};
    const std::vector<rel::WeightedEdge> edges =
        relfuzz::EdgesFromBytePairs(data, size, 3, n, 3, 11, levels);
    const rel::Graph g = rel::GraphFromEdges(n, edges);
    const mpq_class Q = reltest::ExactFailure(n, edges, K, D);
    std::vector<mpq_class> birnbaum;
    for (std::size_t k = 0; k < edges.size(); ++k)
        birnbaum.push_back(reltest::ExactBirnbaum(n, edges, k, K, D));
    for (const rel::EdgeOrder order : {rel::EdgeOrder::Auto, rel::EdgeOrder::Input}) {
        const rel::ImportanceResult result = rel::LinkImportance(g, K, D, {.edgeOrder = order});
        if (!Unit(result.reliability) || !Unit(result.unreliability)) std::abort();
        if (!Near(result.reliability, 1 - Q, 1e-12) || !Near(result.unreliability, Q, 1e-12))
            std::abort();
        if (result.edges.size() != edges.size()) std::abort();
        for (const rel::EdgeImportance& e : result.edges) {
            std::size_t k = 0;
            while (std::minmax(edges[k].u, edges[k].v) != std::minmax(e.u, e.v)) ++k;
            const mpq_class q(rel::FailureOf(edges[k]));
            if (!Unit(e.birnbaum) || !Unit(e.gain) || !(e.criticality >= 0.0)) std::abort();
            if (!Near(e.birnbaum, birnbaum[k], 1e-12) || !Near(e.gain, birnbaum[k] * q, 1e-12))
                std::abort();
            if (Q > 1e-6 && !Near(e.criticality, birnbaum[k] * q / Q, 1e-9)) std::abort();
        }
    }
    return 0;
}
