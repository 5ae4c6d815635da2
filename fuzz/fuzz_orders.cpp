// The automatic order on graphs of up to 24 edges, too many for a sum over all edge states: its
// reductions, pieces drawn as bundles and conditioning on edges at the terminals (made to start
// after a few splits) against the input order, which gives the plain recursion's double; and the
// closure over a searched order of the edges within the bound. R and Q within 1e-12 relative, at
// a bound or with none: values only underflowing edges give count too.
#include "byte_graphs.h"
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/diagram/Conditioning.h"
#include "reliability/diagram/EdgeOrders.h"

#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::size_t n = 4 + data[0] % 13;
    const auto s = std::uint16_t(1 + data[1] % n), t = std::uint16_t(1 + data[2] % n);
    const auto D = data[3] & 0x80 ? rel::NoBound : std::uint16_t(data[3] % (n + 1));
    const double levels[] = {0.0, 1.0, 0.5, 0.9, 0.1, 1e-300, 1.0 - 0x1p-53, 0.333};
    const std::vector<rel::WeightedEdge> edges =
        relfuzz::EdgesFromBytePairs(data, size, 5, n, 4, 24, levels);
    const rel::Graph g = rel::GraphFromEdges(n, edges);
    const rel::QueryResult input =
        rel::RunQuery(g, s, t, D, {.edgeOrder = rel::EdgeOrder::Input, .tinyGraphEdges = 0});
    const rel::QueryResult automatic = rel::RunQuery(
        g, s, t, D, {.tinyGraphEdges = 0, .conditionAfterSplits = 1 + data[4] % 64u, .threads = 1});
    for (const rel::QueryResult* r : {&input, &automatic})
        if (!(r->reliability >= 0.0 && r->reliability <= 1.0 && r->unreliability >= 0.0 &&
              r->unreliability <= 1.0))
            std::abort();
    // Below the normal range the two orders may round their sums apart.
    const auto apart = [](double a, double b) { return std::abs(a - b) > 1e-12 * b + 1e-290; };
    if (apart(automatic.reliability, input.reliability) ||
        apart(automatic.unreliability, input.unreliability))
        std::abort();
    if (D != rel::NoBound && D > 0 && s != t) {
        const std::vector<rel::diagram::Edge> near = rel::diagram::NearEdges(g, s, t, D);
        if (!near.empty()) {
            const std::vector<rel::diagram::Edge> searched =
                rel::diagram::SearchedOrder(near, n, s, t, 1 + 40u * data[4]);
            rel::FactoringOptions options;
            options.threads = 1;
            rel::FactoringStats stats;
            const rel::Chance at =
                rel::diagram::RunClosure(searched, n, s, t, D, D, options, stats).chances.at(0);
            if (apart(at.r, input.reliability) || apart(at.q, input.unreliability)) std::abort();
        }
    }
    return 0;
}
