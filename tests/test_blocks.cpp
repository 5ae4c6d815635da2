/*
 * Checks the block labels of FO entries, the reference distance matrix and the building of a graph
 * from an edge list. Hand-worked cases fix the exact numbering and distances, while random graphs
 * are checked against breadth-first searches that share no code with the expected tables. Graphs
 * are mostly given as raw KAO and FO arrays, where the entries of vertex v are FO[KAO[v - 1]] up
 * to, but not including, FO[KAO[v]].
 */
#include "graph/GraphOperations.h"
#include "reference/ReferenceForms.h"
#include "reliability/ChainDecomposition.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace rel;

namespace {

struct LabelCase {
    const char* name;
    massiv KAO, FO;
    // Label 0 marks an entry outside vertex 1's component. With edges 1-2 and 3-4 the labels are
    // 1, 1, 0, 0, followed by the count 1.
    massiv labels; // FO entries, then the block count
};
RELTEST_NAMED_CASE(LabelCase)

class BlockLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(BlockLabels, NumberBlocksInTheOrderTheSearchClosesThem) {
    const auto& c = GetParam();
    Graph g{c.KAO, c.FO, massiv2(c.FO.size(), 0.5)};
    massiv labels{7, 7, 7}; // whatever the output held is replaced
    GetEdgeBlocks(g, labels);
    EXPECT_EQ(labels, c.labels);
}

// In default_graph the edges 2-4 and 3-4 hang off vertex 4 and close first, as blocks 1 and 2; the
// triangle 1-4-5 holds the search's root and closes last, as block 3. The expected numbers
// therefore depend on the order of neighbours in FO, not just on the edges.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockLabels,
    testing::Values(LabelCase{"default_graph",
                              {0, 2, 3, 4, 8, 10},
                              {4, 5, 4, 4, 1, 2, 3, 5, 1, 4},
                              {3, 3, 1, 2, 3, 1, 2, 3, 3, 3, 3}},
                    LabelCase{
                        "path_1234", {0, 1, 3, 5, 6}, {2, 3, 1, 4, 2, 3}, {3, 2, 3, 1, 2, 1, 3}},
                    LabelCase{"cycle_12345",
                              {0, 2, 4, 6, 8, 10},
                              {2, 5, 1, 3, 2, 4, 3, 5, 4, 1},
                              {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
                    LabelCase{"triangle_with_pendant",
                              {0, 2, 4, 7, 8},
                              {2, 3, 3, 1, 1, 4, 2, 3},
                              {2, 2, 2, 2, 2, 1, 2, 1, 2}},
                    LabelCase{"two_separate_edges", {0, 1, 2, 3, 4}, {2, 1, 4, 3}, {1, 1, 0, 0, 1}},
                    LabelCase{"vertex_1_isolated", {0, 0, 1, 2}, {3, 2}, {0, 0, 0}},
                    LabelCase{"no_edges", {0, 0, 0}, {}, {0}},
                    LabelCase{"one_vertex", {0, 0}, {}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every edge of vertex 1's component lies in exactly one block, both entries alike; removing a
// block's edge keeps its endpoints joined exactly when the block has more than one edge.
TEST(BlockLabels, InvariantsOnRandomGraphs) {
    std::mt19937_64 rng(3);
    for (int trial = 0; trial < 100; ++trial) {
        const std::size_t n = 2 + rng() % 12;
        // At this density many graphs fall into several components, so label 0 gets exercised as
        // well.
        const Graph g = reltest::MakeGraph(n, reltest::RandomEdges(rng, n, 0.25, false, 40));
        massiv labels;
        GetEdgeBlocks(g, labels);
        ASSERT_EQ(labels.size(), g.FO.size() + 1);
        const auto reverse = ReverseEntries(g);
        const SearchTree fromOne = BreadthFirst(g, 1);
        // Slot 0 collects the entries outside vertex 1's component; slots 1 and up count FO
        // entries, two for each edge.
        std::vector<int> size(labels.back() + 1, 0);
        for (std::size_t j = 0; j < g.FO.size(); ++j) {
            EXPECT_EQ(labels[j], labels[reverse[j]]);
            const bool inComponent = fromOne.distance[g.FO[j]] != SearchTree::Unreached;
            EXPECT_EQ(labels[j] != 0, inComponent);
            // Must stop the test here, because the label indexes size on the next line.
            ASSERT_LE(labels[j], labels.back());
            ++size[labels[j]];
        }
        // Numbers run from 1 to the count without gaps, so no block may be empty.
        for (std::size_t b = 1; b < size.size(); ++b) EXPECT_GT(size[b], 0) << "block " << b;
        // A block of one edge is a bridge: without it, its endpoints fall apart.
        for (std::size_t v = 1; v <= n; ++v)
            for (std::uint32_t j = g.KAO[v - 1]; j < g.KAO[v]; ++j) {
                if (labels[j] == 0) continue;
                // Two entries are the two directions of a single edge.
                const bool bridge = size[labels[j]] == 2;
                // A throwaway labelling that puts just this edge, in both directions, in block 1.
                // Barring block 1 from the search then removes that edge and leaves the rest of
                // the graph usable.
                massiv single(labels.size(), 0);
                single[j] = single[reverse[j]] = 1;
                const bool apart =
                    BreadthFirst(g, std::uint16_t(v), &single, 1).distance[g.FO[j]] ==
                    SearchTree::Unreached;
                EXPECT_EQ(bridge, apart) << "trial " << trial;
            }
    }
}

TEST(BlockLabels, LongPathNeedsNoDeepStack) {
    // The 32767 edges take two entries each. A search that recursed once per vertex would go 32768
    // calls deep here.
    const std::size_t n = 32768; // FO holds 65534 entries: as long a path as the form allows
    const Graph g = reltest::PathGraph(n, 0.5);
    massiv labels;
    GetEdgeBlocks(g, labels);
    // Every edge of a path is a bridge, so there are as many blocks as edges.
    EXPECT_EQ(labels.back(), n - 1);
    EXPECT_EQ(labels[0], n - 1); // the edge at vertex 1 is closed last
    // The last entry belongs to vertex n, whose edge is the deepest and so closes first.
    EXPECT_EQ(labels[g.FO.size() - 1], 1);
}

TEST(DistanceMatrix, DefaultGraphRows) {
    matrix dist;
    GetDistanceMatrix(reltest::DefaultGraph(), dist);
    // Row and column 0 are padding. Row 2 reads 2, 0, 2, 1, 2: vertex 2 touches only vertex 4, so
    // 1, 3 and 5 are each two edges away.
    const matrix expected{{0, 0, 0, 0, 0, 0}, {0, 0, 2, 2, 1, 1}, {0, 2, 0, 2, 1, 2},
                          {0, 2, 2, 0, 1, 2}, {0, 1, 1, 1, 0, 1}, {0, 1, 2, 2, 1, 0}};
    EXPECT_EQ(dist, expected);
}

struct DistanceCase {
    const char* name;
    Graph g;
    std::uint16_t u, v, distance;
};
RELTEST_NAMED_CASE(DistanceCase)

class DistanceEntries : public testing::TestWithParam<DistanceCase> {};

// Reads both triangles, since the matrix is computed for u < v and mirrored afterwards.
TEST_P(DistanceEntries, AreSymmetric) {
    const auto& c = GetParam();
    matrix dist;
    GetDistanceMatrix(c.g, dist);
    EXPECT_EQ(dist[c.u][c.v], c.distance);
    EXPECT_EQ(dist[c.v][c.u], c.distance);
}

// The unreachable value depends on n: three vertices give 9, while 256 give 65536, which is capped
// at 65535. The one_vertex case reads the diagonal, which stays 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DistanceEntries,
    testing::Values(
        DistanceCase{"path_ends", reltest::PathGraph(4, 0.5), 1, 4, 3},
        DistanceCase{"path_1_3", reltest::PathGraph(4, 0.5), 1, 3, 2},
        DistanceCase{"path_2_4", reltest::PathGraph(4, 0.5), 2, 4, 2},
        DistanceCase{"unreachable_is_n_squared", {{0, 1, 2, 2}, {2, 1}, {0.5, 0.5}}, 1, 3, 9},
        DistanceCase{"unreachable_other_pair", {{0, 1, 2, 2}, {2, 1}, {0.5, 0.5}}, 2, 3, 9},
        DistanceCase{"adjacent", {{0, 1, 2, 2}, {2, 1}, {0.5, 0.5}}, 1, 2, 1},
        DistanceCase{"no_edges_256", {massiv(257, 0), {}, {}}, 1, 256, 65535},
        DistanceCase{"one_vertex", {{0, 0}, {}, {}}, 1, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(GraphFromEdges, ListsNeighboursInEdgeOrder) {
    // Vertex 4 gets neighbours 1, 2, 3, 5, the order in which its edges appear in the list. The
    // comparison covers the arrays themselves, so another order would fail even for the same
    // graph.
    const Graph g =
        GraphFromEdges(6, {{1, 4, 0.5}, {1, 5, 0.5}, {2, 4, 0.5}, {3, 4, 0.5}, {4, 5, 0.5}});
    Graph expected = reltest::DefaultGraph();
    expected.KAO.push_back(10); // vertex 6 has no neighbours
    EXPECT_EQ(g, expected);
    // A single vertex without edges still needs both KAO bounds, 0 and 0.
    EXPECT_EQ(GraphFromEdges(1, {}), (Graph{{0, 0}, {}, {}}));
}

} // namespace
