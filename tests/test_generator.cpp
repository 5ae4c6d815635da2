/*
 * Draws random graphs from a vertex count, an edge count and a seed, and checks that they are
 * connected, simple and have exactly the edges asked for. DrawNMEdgeList gives the drawn edges as
 * two endpoint arrays and GenerateNMGraph the finished graph, and both are checked for the same
 * counts and seed. In that graph the neighbours of vertex v stand in FO from KAO[v-1] up to
 * KAO[v], so M edges give 2M entries. Counts outside the allowed range must be refused with a
 * message that states the range, and the caller's graph must stay as it was.
 */
#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphOperations.h"
#include "textform/GraphText.h"

#include <gtest/gtest.h>

#include <set>

using namespace rel;

namespace {

bool Connected(const Graph& g) {
    // Vertices count from 1, so entry 0 of distance is skipped below.
    const SearchTree tree = BreadthFirst(g, 1);
    return std::none_of(tree.distance.begin() + 1, tree.distance.end(),
                        [](std::uint32_t d) { return d == SearchTree::Unreached; });
}

struct Counts {
    std::uint16_t N, M;
};

class GeneratedGraphs : public testing::TestWithParam<Counts> {};

TEST_P(GeneratedGraphs, AreConnectedSimpleAndExactlyM) {
    const auto [N, M] = GetParam();
    for (std::uint64_t seed = 1; seed <= 25; ++seed) {
        const NMEdgeList list = DrawNMEdgeList(N, M, seed);
        ASSERT_EQ(list.First.size(), M);
        // A single vertex has no tree edge, and N - 2 would fall below 0.
        if (N >= 2) {
            EXPECT_EQ(list.Second[N - 2], 1); // the tree's first edge reaches vertex 1
        }
        std::set<std::pair<int, int>> pairs;
        for (std::size_t e = 0; e < M; ++e) {
            EXPECT_NE(list.First[e], list.Second[e]);
            // minmax puts the smaller end first, so 2-5 and 5-2 make the same pair and a repeated
            // edge fails the insert.
            EXPECT_TRUE(pairs.insert(std::minmax<int>(list.First[e], list.Second[e])).second);
        }
        Graph g;
        GenerateNMGraph(N, M, g, seed);
        ASSERT_EQ(g.KAO.size(), std::size_t(N) + 1);
        EXPECT_EQ(g.KAO.back(), 2 * M);
        EXPECT_EQ(g.FO.size(), 2u * M);
        EXPECT_EQ(g.P, massiv2(2u * M, 0.5));
        EXPECT_EQ(CheckGraph(g), GraphVerdict::Accepted);
        EXPECT_TRUE(Connected(g));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, GeneratedGraphs,
                         testing::Values(Counts{1, 0}, Counts{2, 1}, Counts{3, 2}, Counts{3, 3},
                                         Counts{6, 15}, Counts{50, 70}, Counts{50, 49},
                                         Counts{30, 200}),
                         [](const auto& info) {
                             return "N" + std::to_string(info.param.N) + "_M" +
                                    std::to_string(info.param.M);
                         });

TEST(GenerateNMGraph, SmallestCasesAreFixed) {
    Graph g;
    GenerateNMGraph(2, 1, g, 123);
    EXPECT_EQ(g, (Graph{{0, 1, 2}, {2, 1}, {0.5, 0.5}}));
    GenerateNMGraph(1, 0, g, 5);
    EXPECT_EQ(g, (Graph{{0, 0}, {}, {}}));
    GenerateNMGraph(3, 3, g, 77); // always the triangle
    EXPECT_EQ(g.KAO, (massiv{0, 2, 4, 6}));
    for (std::uint16_t v = 1; v <= 3; ++v) {
        std::set<int> list(g.FO.begin() + g.KAO[v - 1], g.FO.begin() + g.KAO[v]);
        std::set<int> others{1, 2, 3};
        others.erase(v);
        EXPECT_EQ(list, others);
    }
}

TEST(GenerateNMGraph, SameSeedSameGraphAndSeedsDiffer) {
    Graph a, b, c;
    GenerateNMGraph(50, 70, a, 42);
    GenerateNMGraph(50, 70, b, 42);
    GenerateNMGraph(50, 70, c, 43);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.FO, c.FO);
}

TEST(GenerateNMGraph, TreeWhenMIsNMinusOne) {
    Graph g;
    GenerateNMGraph(40, 39, g, 9);
    EXPECT_TRUE(Connected(g));
    EXPECT_EQ(g.FO.size(), 78u);
    massiv labels;
    GetEdgeBlocks(g, labels);
    EXPECT_EQ(labels.back(), 39); // every edge of a tree is a bridge
}

TEST(GenerateNMGraph, CompleteGraphAndEdgeListOrder) {
    Graph g;
    GenerateNMGraph(12, 66, g, 1);
    for (std::uint16_t v = 1; v <= 12; ++v) EXPECT_EQ(g.KAO[v] - g.KAO[v - 1], 11);
    // Lists hold first the edges where the vertex is the first endpoint, each part in edge order.
    Graph h;
    // The edges are 2-1 and 3-1. Vertex 1 is the second end of both, so its list is 2, 3 in edge
    // order.
    EdgeListToGraph(3, {2, 3}, {1, 1}, h);
    EXPECT_EQ(h, (Graph{{0, 2, 3, 4}, {2, 3, 1, 1}, massiv2(4, 0.5)}));
}

struct RefusedCase {
    std::uint32_t N, M;
    const char* message;
};

class RefusedCounts : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCounts, StateTheAllowedRange) {
    const auto& c = GetParam();
    EXPECT_EQ(NMGraphCountsError(c.N, c.M).value_or("accepted"), c.message);
    // Larger counts do not fit the 16-bit parameters: 65537 would wrap to 1 and be a different
    // case.
    if (c.N <= 65535 && c.M <= 65535) {
        Graph g{{0, 0}, {}, {}};
        EXPECT_THROW(GenerateNMGraph(std::uint16_t(c.N), std::uint16_t(c.M), g, 1),
                     std::invalid_argument);
        EXPECT_EQ(g, (Graph{{0, 0}, {}, {}})); // left alone
    }
}

// 50 vertices allow from 49 edges, a tree, up to 50 * 49 / 2 = 1225. For 1000 vertices the cap of
// 32767 comes before the 499500 edges of the complete graph.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCounts,
    testing::Values(
        RefusedCase{0, 0, "The number of vertices must be from 1 to 32768"},
        RefusedCase{32769, 32768, "The number of vertices must be from 1 to 32768"},
        RefusedCase{50, 48, "With 50 vertices the number of edges must be from 49 to 1225"},
        RefusedCase{50, 1226, "With 50 vertices the number of edges must be from 49 to 1225"},
        RefusedCase{1000, 32768,
                    "With 1000 vertices the number of edges must be from 999 to 32767"},
        RefusedCase{1, 1, "With 1 vertex the number of edges must be from 0 to 0"}));

TEST(NMGraphCountsError, AcceptsTheLimits) {
    EXPECT_FALSE(NMGraphCountsError(1, 0));
    // 256 * 255 / 2 = 32640 is the largest complete graph under the cap of 32767.
    EXPECT_FALSE(NMGraphCountsError(256, 32640));
    EXPECT_FALSE(NMGraphCountsError(32768, 32767));
}

} // namespace
