// Several terminals on small graphs: both engines, for a range of bounds, and the planner's
// value (and the split at a cut vertex, where there is one) agree within 1e-12 with the exact sum
// over all edge states; R and Q add up to 1. The bound search, stopped after a few splits, brackets
// them.
#include "byte_graphs.h"
#include "exact.h"
#include "graph/GraphOperations.h"
#include "reliability/BoundSearch.h"
#include "reliability/CutVertexSplit.h"
#include "reliability/KTerminal.h"
#include "reliability/TerminalEngine.h"
#include "reliability/diagram/EdgeOrders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

void Check(double r, double q, const mpq_class& exactQ) {
    if (!(r >= 0.0 && r <= 1.0 && q >= 0.0 && q <= 1.0)) std::abort();
    if (std::abs(r - mpq_class(1 - exactQ).get_d()) > 1e-12) std::abort();
    if (reltest::Off(q, exactQ) > 1e-12) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t n = 3 + data[0] % 6;
    // A terminal mask over the vertices, a bound and how far the range runs.
    std::vector<std::uint16_t> K;
    for (std::size_t v = 1; v <= n; ++v)
        if (data[1] >> (v - 1) & 1) K.push_back(std::uint16_t(v));
    const auto D = std::uint16_t(data[2] % (n + 2));
    const auto span = std::uint16_t(data[3] % 3);
    const double levels[] = {0.0, 1.0, 0.5, 0.9, 0.1, 1e-300, 1.0 - 0x1p-53, 0.333};
    const std::vector<rel::WeightedEdge> edges =
        relfuzz::EdgesFromBytePairs(data, size, 4, n, 3, 12, levels);
    const rel::Graph g = rel::GraphFromEdges(n, edges);
    const rel::QueryResult planned = rel::RunQuery(g, K, D);
    if (K.size() < 2) {
        // No pair to join: the query is trivially met (one terminal) or has no terminal at all.
        if (planned.reliability != (K.empty() ? 0.0 : 1.0)) std::abort();
        return 0;
    }
    const mpq_class exactQ = reltest::ExactFailure(n, edges, K, D);
    Check(planned.reliability, planned.unreliability, exactQ);
    // Bounds: Q's against the exact sum, R's (summed from p, which for p = 1e-300 says more than
    // its q = 1.0 does) against the planner's value.
    rel::BoundSearch search(g, K, D);
    search.Refine({}, data[3] >> 2);
    const rel::ReliabilityBounds b = search.Bounds();
    if (!(mpq_class(b.failureLower) <= exactQ && exactQ <= mpq_class(b.failureUpper))) std::abort();
    if (!(b.lower <= planned.reliability + 1e-12 && planned.reliability <= b.upper + 1e-12))
        std::abort();
    // The engines on their own need every pair joined within the lowest bound.
    std::uint32_t farthest = 0;
    for (std::uint16_t a : K) {
        const rel::SearchTree tree = rel::BreadthFirst(g, a);
        for (std::uint16_t b : K) farthest = std::max(farthest, tree.distance[b]);
    }
    if (farthest == rel::SearchTree::Unreached || farthest > D || D + span >= 65535) return 0;
    const std::vector<rel::diagram::Edge> seq = rel::diagram::InputOrder(g);
    rel::FactoringStats stats;
    const auto hi = std::uint16_t(D + span);
    const rel::TerminalSpread spreads[] = {rel::DistanceFrontierSpread(seq, n, K, D, hi, {}, stats),
                                           rel::PairDiagramSpread(seq, n, K, D, hi, {}, stats)};
    const auto split = rel::SplitAtCutVertex(seq, n, K, {}, D, hi, {}, stats);
    for (const auto* spread : {&spreads[0], &spreads[1], split ? &*split : nullptr}) {
        if (!spread) continue;
        if (spread->within.size() != std::size_t(span) + 1) std::abort();
        for (std::uint16_t d = D; d <= hi; ++d)
            Check(spread->within[d - D], spread->beyond[d - D],
                  reltest::ExactFailure(n, edges, K, d));
    }
    return 0;
}
