// Several terminals on trees that hang off the graph and on both sides of a cut vertex: the
// peeled and split queries against exact sums over all edge states, and against the engines
// run on the whole.
#include "exact.h"
#include "reliability/CutVertexSplit.h"
#include "reliability/KTerminal.h"
#include "reliability/PendantTrees.h"
#include "reliability/TerminalEngine.h"
#include "reliability/diagram/EdgeOrders.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace rel;
using reltest::Edge;
using Terminals = std::vector<std::uint16_t>;

void ExpectExact(double r, double q, const mpq_class& exactQ, const char* what) {
    EXPECT_LE(std::abs(r - mpq_class(1 - exactQ).get_d()), 1e-12) << what;
    EXPECT_LE(reltest::Off(q, exactQ), 1e-12) << what << ": Q " << q << " exact " << exactQ.get_d();
}

// A triangle 1-2-3; the path 3-4-5 to terminal 5; leaf 6 on 1 and leaves 7, 8 on 2, all
// terminals; leaf 9 on 2 is none, nor is 10 behind it.
TEST(PendantTrees, TerminalsMoveToWhereTheirTreeHangs) {
    const std::vector<Edge> edges{{1, 2, 0.9}, {2, 3, 0.9}, {1, 3, 0.9}, {3, 4, 0.8}, {4, 5, 0.7},
                                  {1, 6, 0.6}, {2, 7, 0.5}, {2, 8, 0.4}, {2, 9, 0.3}, {9, 10, 0.2}};
    const PeeledTerminals peeled =
        PeelPendantTrees(reltest::AsSequence(edges), 10, {5, 6, 7, 8, 1});
    EXPECT_EQ(peeled.terminals, (Terminals{1, 2, 3}));
    EXPECT_EQ(peeled.offsets, (std::vector<std::uint16_t>{1, 1, 2}));
    ASSERT_EQ(peeled.seq.size(), 3u); // the triangle
    EXPECT_EQ(peeled.peeled, 5u);
    const double works = 0.8 * 0.7 * 0.6 * 0.5 * 0.4;
    EXPECT_NEAR(peeled.trees.r, works, 1e-16);
    EXPECT_NEAR(peeled.trees.q, 1 - works, 1e-15);

    // Everything a tree: one terminal is left, and the value is the tree's.
    const std::vector<Edge> path{{1, 2, 0.9}, {2, 3, 1e-300}, {3, 4, 0.5}};
    const PeeledTerminals line = PeelPendantTrees(reltest::AsSequence(path), 4, {1, 4, 2});
    EXPECT_EQ(line.terminals.size(), 1u);
    EXPECT_TRUE(line.seq.empty());
    EXPECT_EQ(line.trees.r, 0.9 * 1e-300 * 0.5);
    EXPECT_EQ(line.trees.q, 1.0);

    // q = 1e-300 on the tree: the failure keeps its digits where R rounds to 1.
    const PeeledTerminals sure = PeelPendantTrees(
        {{1, 2, 1.0, 1e-300}, {2, 3, 1.0, 2e-300}, {1, 3, 0.5, 0.5}, {3, 4, 1.0, 0.0}}, 4,
        {1, 2, 4});
    EXPECT_EQ(sure.trees.r, 1.0);
    EXPECT_NEAR(sure.trees.q, 0.0, 0.0); // the edge 3-4 never fails
    EXPECT_EQ(sure.terminals, (Terminals{1, 2, 3}));
}

// Found by fuzzing: a tree's failure added to the rest's rounded to just above 1.
TEST(PendantTrees, FailureNeverExceedsOne) {
    const std::vector<Edge> edges{{6, 1, 1.0}, {4, 6, 0.333},       {3, 2, 0.9},
                                  {5, 3, 0.1}, {2, 1, 1 - 0x1p-53}, {3, 1, 1e-300}};
    const Graph G = reltest::MakeGraph(6, edges);
    const Terminals K{1, 2, 3, 4, 5, 6};
    const QueryResult result = RunQuery(G, K, 4);
    EXPECT_LE(result.unreliability, 1.0);
    ExpectExact(result.reliability, result.unreliability, reltest::ExactFailure(6, edges, K, 4),
                "all six");
}

// A cycle with trees hung on it, many terminals: with nine or more left after peeling (the
// planner's threshold set to nine for the test), the frontier search takes them with their
// offsets as paths of sure edges.
TEST(PendantTrees, ManyTerminalsWithOffsetsAgreeWithTheExactSum) {
    std::mt19937_64 rng(1612);
    int frontier = 0;
    for (int round = 0; round < 40; ++round) {
        const std::size_t ring = 9 + rng() % 2;
        std::vector<Edge> edges;
        for (std::size_t v = 1; v <= ring; ++v)
            edges.push_back({std::uint16_t(v), std::uint16_t(v % ring + 1),
                             rng() % 4 ? 0.6 + 0.3 * double(rng() % 100) / 100
                                       : reltest::CornerReliability(rng)});
        std::size_t n = ring;
        for (std::size_t hang = 2 + rng() % 3; hang > 0; --hang) {
            const auto at = std::uint16_t(1 + rng() % n);
            edges.push_back({at, std::uint16_t(++n), reltest::CornerReliability(rng)});
        }
        Terminals K;
        for (std::size_t v = 1; v <= n; ++v)
            if (v > ring || rng() % 8) K.push_back(std::uint16_t(v));
        std::shuffle(K.begin(), K.end(), rng);
        const Graph G = reltest::MakeGraph(n, edges);
        for (auto D = std::uint16_t(ring / 2); D <= ring / 2 + 4; D += 2) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " D " << D);
            const QueryResult result = RunQuery(G, K, D, {.frontierSearchTerminals = 9});
            ExpectExact(result.reliability, result.unreliability,
                        reltest::ExactFailure(n, edges, K, D), "ring with trees");
            frontier += result.stats.terminalRuns > 0;
        }
    }
    EXPECT_GT(frontier, 40);
}

// Two or three random blocks glued at cut vertices, terminals in each.
std::vector<Edge> GluedBlocks(std::mt19937_64& rng, std::size_t& n, std::vector<std::size_t>& at) {
    std::vector<Edge> edges;
    n = 1;
    at = {1};
    const std::size_t blocks = 2 + rng() % 2;
    for (std::size_t b = 0; b < blocks; ++b) {
        // A cycle through the glue vertex and a few new ones, and a chord now and then.
        const std::size_t size = 3 + rng() % 2;
        const std::size_t glue = b == 0 ? 1 : at[rng() % at.size()];
        std::vector<std::uint16_t> cycle{std::uint16_t(glue)};
        for (std::size_t k = 1; k < size; ++k) cycle.push_back(std::uint16_t(++n));
        for (std::size_t k = 0; k < size; ++k) {
            const double p = rng() % 5 ? 0.5 + 0.45 * double(rng() % 100) / 100
                                       : reltest::CornerReliability(rng);
            edges.push_back({cycle[k], cycle[(k + 1) % size], p});
        }
        if (size > 3 && rng() % 2) edges.push_back({cycle[0], cycle[2], 0.7});
        at.push_back(cycle[1 + rng() % (size - 1)]);
    }
    std::shuffle(edges.begin(), edges.end(), rng);
    return edges;
}

TEST(CutVertexSplit, AgreesWithTheExactSumAndTheWholeConjunction) {
    std::mt19937_64 rng(3);
    int split = 0;
    for (int round = 0; round < 80; ++round) {
        std::size_t n = 0;
        std::vector<std::size_t> at;
        const std::vector<Edge> edges = GluedBlocks(rng, n, at);
        // One or two terminals per block besides the glue vertices now and then.
        Terminals K;
        for (std::size_t v = 2; v <= n; ++v)
            if (rng() % 3 == 0) K.push_back(std::uint16_t(v));
        if (rng() % 2) K.push_back(1);
        for (std::size_t v : at)
            if (rng() % 2 && std::find(K.begin(), K.end(), v) == K.end())
                K.push_back(std::uint16_t(v));
        if (K.size() < 2) continue;
        const Graph G = reltest::MakeGraph(n, edges);
        const std::vector<diagram::Edge> seq = diagram::InputOrder(G);
        for (std::uint16_t d = 1; d <= std::min<std::size_t>(n, 9); d += 2) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " d " << d);
            const mpq_class exactQ = reltest::ExactFailure(n, edges, K, d);
            // The split on its own, every pair joinable.
            FactoringStats stats;
            std::uint32_t farthest = 0;
            for (std::uint16_t a : K)
                for (std::uint16_t b : K)
                    farthest = std::max(farthest, BreadthFirst(G, a).distance[b]);
            if (farthest <= d) {
                const auto spread = SplitAtCutVertex(seq, n, K, {}, d, d, {}, stats);
                if (spread) {
                    ++split;
                    ExpectExact(spread->within[0], spread->beyond[0], exactQ, "split");
                    const TerminalSpread whole = PairDiagramSpread(seq, n, K, d, d, {}, stats);
                    EXPECT_LE(std::abs(spread->within[0] - whole.within[0]),
                              1e-13 * whole.within[0]);
                }
            }
            const QueryResult result = RunQuery(G, K, d);
            ExpectExact(result.reliability, result.unreliability, exactQ, "query");
        }
    }
    EXPECT_GT(split, 40);
}

// Two triangles glued at 3, terminals 1 and 5 on either side: the split by hand. Each side's
// distance to 3 is 1 with p (direct edge works) or 2 with (1 - p) p p.
TEST(CutVertexSplit, TwoTrianglesByHand) {
    const std::vector<Edge> edges{{1, 2, 0.5}, {2, 3, 0.5}, {1, 3, 0.5},
                                  {3, 4, 0.5}, {4, 5, 0.5}, {3, 5, 0.5}};
    const std::vector<diagram::Edge> seq = reltest::AsSequence(edges);
    FactoringStats stats;
    const auto spread = SplitAtCutVertex(seq, 5, {1, 5}, {}, 2, 4, {}, stats);
    ASSERT_TRUE(spread);
    const double one = 0.5, two = 0.5 * 0.25; // P(X = 1), P(X = 2)
    EXPECT_EQ(spread->within[0], one * one);
    EXPECT_EQ(spread->within[1], one * one + 2 * one * two);
    EXPECT_EQ(spread->within[2], (one + two) * (one + two));
    for (std::size_t j = 0; j < 3; ++j)
        EXPECT_NEAR(spread->within[j] + spread->beyond[j], 1.0, 1e-15);
    // With the cut vertex a terminal too, and offsets on 1 and 5 (trees of one edge each).
    const auto offsets = SplitAtCutVertex(seq, 5, {1, 3, 5}, {1, 0, 1}, 4, 4, {}, stats);
    ASSERT_TRUE(offsets);
    EXPECT_EQ(offsets->within[0], one * one); // 1 + 1 + 1 + 1 edges at most
    // No cut vertex in a single triangle: nothing to split.
    EXPECT_FALSE(SplitAtCutVertex(reltest::AsSequence({{1, 2, 0.5}, {2, 3, 0.5}, {1, 3, 0.5}}), 3,
                                  {1, 2, 3}, {}, 2, 2, {}, stats));
}

// A chain of 80 triangles (more cut vertices than are weighed), terminals at both ends and in
// the middle: every pair holds exactly when the ends do, so R is the chance that the triangles'
// distances (1 with p, 2 with q p^2) add up to at most D, summed here block by block.
TEST(CutVertexSplit, LongChainOfBlocksAgainstItsConvolution) {
    const int blocks = 80;
    const double p = 0.97;
    std::vector<Edge> edges;
    for (int b = 0; b < blocks; ++b) {
        const auto a = std::uint16_t(2 * b + 1), apex = std::uint16_t(2 * b + 2),
                   c = std::uint16_t(2 * b + 3);
        edges.push_back({a, c, p});
        edges.push_back({a, apex, p});
        edges.push_back({apex, c, p});
    }
    const std::size_t n = 2 * blocks + 1;
    const Graph G = reltest::MakeGraph(n, edges);
    std::vector<long double> distance{1.0L}; // by total length so far
    for (int b = 0; b < blocks; ++b) {
        std::vector<long double> next(distance.size() + 2, 0.0L);
        for (std::size_t x = 0; x < distance.size(); ++x) {
            next[x + 1] += distance[x] * p;
            next[x + 2] += distance[x] * (1 - p) * p * p;
        }
        distance.swap(next);
    }
    for (std::uint16_t D : {80, 84, 90, 160}) {
        long double expected = 0.0L;
        for (std::size_t x = 0; x <= D && x < distance.size(); ++x) expected += distance[x];
        const QueryResult result = RunQuery(G, {1, 81, std::uint16_t(n)}, D);
        EXPECT_NEAR(result.reliability, double(expected), 1e-12) << "D " << D;
        EXPECT_NEAR(result.reliability + result.unreliability, 1.0, 1e-12);
    }
}

// Failure probabilities of 1e-12 on every edge: Q keeps its digits through the convolution.
TEST(CutVertexSplit, TinyFailuresKeepTheirPrecision) {
    std::vector<Edge> edges;
    for (const auto& [u, v] : std::vector<std::pair<int, int>>{
             {1, 2}, {2, 3}, {1, 3}, {3, 4}, {4, 5}, {3, 5}, {5, 6}, {6, 7}, {5, 7}})
        edges.push_back(reltest::Link(std::uint16_t(u), std::uint16_t(v), 1e-12));
    const Graph G = reltest::MakeGraph(7, edges);
    for (const Terminals& K : {Terminals{1, 4, 7}, Terminals{2, 3, 6}, Terminals{1, 5, 7}})
        for (std::uint16_t D : {4, 6, 8}) {
            const QueryResult result = RunQuery(G, K, D);
            EXPECT_LE(reltest::Off(result.unreliability, reltest::ExactFailure(7, edges, K, D)),
                      1e-12)
                << "D " << D;
        }
}

} // namespace
