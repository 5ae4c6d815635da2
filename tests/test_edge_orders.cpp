// The automatic edge orders: the candidates, and the diagram engine's choice among them by the
// size of the bounded-path diagram each gives.
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/PathBuilder.h"
#include "reliability/diagram/Zdd.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <vector>

namespace {

using namespace rel;
using namespace rel::diagram;

std::vector<std::pair<int, int>> Pairs(const std::vector<Edge>& seq) {
    std::vector<std::pair<int, int>> out;
    for (const Edge& e : seq) out.emplace_back(std::min(e.u, e.v), std::max(e.u, e.v));
    return out;
}

// The number of nodes of the diagram of the s-t paths within D over seq.
std::size_t PathNodes(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s, std::uint16_t t,
                      std::uint16_t D) {
    Budget budget(FactoringOptions{});
    FactoringStats stats;
    Zdd zdd(budget);
    PathsWithin(seq, n, s, t, D, zdd, budget, stats);
    return zdd.size();
}

TEST(EdgeOrders, CandidatesAreDistinctOrdersOfTheSameEdgesByProfile) {
    for (const Graph& G : {reltest::GridGraph(7, 7, 0.9), reltest::GridGraph(3, 9, 0.5)}) {
        const std::size_t n = G.KAO.size() - 1;
        const std::vector<Edge> edges = InputOrder(G);
        const auto candidates = CandidateOrders(edges, n, 1, std::uint16_t(n));
        ASSERT_GE(candidates.size(), 2u);
        auto sorted = Pairs(edges);
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            auto mine = Pairs(candidates[k]);
            EXPECT_NE(mine, Pairs(candidates[(k + 1) % candidates.size()])) << k;
            std::sort(mine.begin(), mine.end());
            EXPECT_EQ(mine, sorted) << "candidate " << k << " is a permutation";
            if (k > 0) {
                EXPECT_LE(FrontierProfile(candidates[k - 1], n, 1, std::uint16_t(n)),
                          FrontierProfile(candidates[k], n, 1, std::uint16_t(n)));
            }
        }
        FactoringStats stats;
        EXPECT_EQ(Pairs(AutoOrder(edges, n, 1, std::uint16_t(n), stats)), Pairs(candidates[0]));
    }
}

// The 10 x 5 grid corner to corner at D = 23: of the narrowest candidates tried, the choice has
// the smallest path diagram, smaller than the best profile's (the sweep's).
TEST(EdgeOrders, DiagramOrderTakesTheSmallestPathDiagram) {
    const Graph G = reltest::GridGraph(10, 5, 0.9);
    const std::vector<Edge> edges = NearEdges(G, 1, 50, 23);
    const auto candidates = CandidateOrders(edges, 50, 1, 50);
    FactoringStats stats;
    const std::vector<Edge> chosen = DiagramOrder(edges, 50, 1, 50, 23, {}, stats);
    const std::size_t nodes = PathNodes(chosen, 50, 1, 50, 23);
    const std::size_t narrowest = FrontierProfile(candidates[0], 50, 1, 50).first;
    EXPECT_EQ(FrontierProfile(chosen, 50, 1, 50).first, narrowest);
    for (std::size_t k = 0; k < std::min(OrderTrials, candidates.size()); ++k) {
        if (FrontierProfile(candidates[k], 50, 1, 50).first == narrowest) {
            EXPECT_LE(nodes, PathNodes(candidates[k], 50, 1, 50, 23)) << k;
        }
    }
    EXPECT_LT(nodes, PathNodes(candidates[0], 50, 1, 50, 23));
    EXPECT_EQ(stats.frontier, narrowest);
}

// Trials that do not fit the pool are passed over: the best profile's order, nothing charged
// after; a stop request ends the choice as it ends a calculation.
TEST(EdgeOrders, DiagramOrderKeepsToThePoolAndTheStopToken) {
    const Graph G = reltest::GridGraph(7, 7, 0.9);
    const std::vector<Edge> edges = NearEdges(G, 1, 49, 18);
    MemoryPool tiny(4096);
    FactoringOptions options;
    options.pool = &tiny;
    FactoringStats stats;
    const std::vector<Edge> chosen = DiagramOrder(edges, 49, 1, 49, 18, options, stats);
    EXPECT_EQ(Pairs(chosen), Pairs(CandidateOrders(edges, 49, 1, 49).front()));
    EXPECT_EQ(tiny.used(), 0u);

    std::stop_source stop;
    stop.request_stop();
    FactoringOptions stopped;
    stopped.stop = stop.get_token();
    EXPECT_THROW(DiagramOrder(edges, 49, 1, 49, 18, stopped, stats), CalculationCancelled);
}

} // namespace
