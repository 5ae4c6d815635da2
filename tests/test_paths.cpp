/*
 * Checks path enumeration between two vertices under a bound on edge count, and the lookups built
 * around it. The table-driven cases run EnumeratePaths on a small graph and feed its result to
 * BuildEdgeTable, comparing both exactly, order included. A grid test then checks properties every
 * returned path must have instead of a fixed list, and the last test pins down where EdgePosition
 * finds a neighbour entry.
 */
#include "reliability/PathEnumeration.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace rel;
using reltest::DefaultGraph;

namespace {

struct EnumerationCase {
    const char* name;
    massiv FO; // neighbour lists of the default graph's KAO
    std::uint16_t s, t, D;
    matrix paths;
    // Counted in edges, so {1, 5, 4} gives 2; it is 0 when there is no path.
    std::uint16_t longest;
    // Each row holds an edge, smaller vertex first whichever way a path crosses it, then the
    // indices into `paths` of those using it: with {1, 4, 2} and {1, 5, 4, 2}, edge 2-4 has {0,
    // 1}.
    EdgeTable table;
};

RELTEST_NAMED_CASE(EnumerationCase)

class Enumeration : public testing::TestWithParam<EnumerationCase> {};

TEST_P(Enumeration, PathsAndEdgeTableFollowTheNeighbourOrder) {
    const auto& c = GetParam();
    Graph g = DefaultGraph();
    // Only the neighbour lists change, so each case must keep the list lengths that KAO describes:
    // 2, 1, 1, 4 and 2 entries for vertices 1 to 5.
    g.FO = c.FO;
    const PathList list = EnumeratePaths(g, c.s, c.t, c.D);
    EXPECT_EQ(list.paths, c.paths);
    EXPECT_EQ(list.longest, c.longest);
    EXPECT_EQ(BuildEdgeTable(g, list.paths), c.table);
}

const massiv DefaultFO{4, 5, 4, 4, 1, 2, 3, 5, 1, 4};

INSTANTIATE_TEST_SUITE_P(
    DefaultGraph, Enumeration,
    testing::Values(EnumerationCase{"s1_t4_D4",
                                    DefaultFO,
                                    1,
                                    4,
                                    4,
                                    {{1, 4}, {1, 5, 4}},
                                    2,
                                    {{1, 4, {0}}, {1, 5, {1}}, {4, 5, {1}}}},
                    EnumerationCase{"s1_t4_D1", DefaultFO, 1, 4, 1, {{1, 4}}, 1, {{1, 4, {0}}}},
                    EnumerationCase{"s1_t2_D4",
                                    DefaultFO,
                                    1,
                                    2,
                                    4,
                                    {{1, 4, 2}, {1, 5, 4, 2}},
                                    3,
                                    {{1, 4, {0}}, {1, 5, {1}}, {2, 4, {0, 1}}, {4, 5, {1}}}},
                    EnumerationCase{
                        "s1_t2_D2", DefaultFO, 1, 2, 2, {{1, 4, 2}}, 2, {{1, 4, {0}}, {2, 4, {0}}}},
                    EnumerationCase{"s4_t1_D4",
                                    DefaultFO,
                                    4,
                                    1,
                                    4,
                                    {{4, 1}, {4, 5, 1}},
                                    2,
                                    {{1, 4, {0}}, {1, 5, {1}}, {4, 5, {1}}}},
                    EnumerationCase{"vertex1_lists_5_then_4",
                                    {5, 4, 4, 4, 1, 2, 3, 5, 1, 4},
                                    1,
                                    4,
                                    4,
                                    {{1, 5, 4}, {1, 4}},
                                    2,
                                    {{1, 5, {0}}, {1, 4, {1}}, {4, 5, {0}}}},
                    EnumerationCase{"D0_has_no_path", DefaultFO, 1, 4, 0, {}, 0, {}},
                    EnumerationCase{"D1_without_adjacency", DefaultFO, 1, 2, 1, {}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Enumeration, NoPathPassesThroughTOrRepeatsAVertex) {
    // A 3x3 grid: many paths, some of which could run on past t.
    const Graph g = reltest::GridGraph(3, 3, 0.5);
    const std::uint16_t t = 5;
    // A simple path on 9 vertices has at most 8 edges, so this bound cuts nothing off.
    const PathList list = EnumeratePaths(g, 1, t, 8);
    ASSERT_FALSE(list.paths.empty());
    std::uint16_t longest = 0;
    for (const auto& path : list.paths) {
        EXPECT_EQ(path.front(), 1);
        EXPECT_EQ(path.back(), t);
        massiv sorted(path);
        std::sort(sorted.begin(), sorted.end());
        // Sorting a copy brings repeated vertices side by side, so finding no equal neighbours
        // means that the path is simple.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(std::count(path.begin(), path.end(), t), 1);
        EXPECT_LE(path.size(), 9u);
        longest = std::max<std::uint16_t>(longest, std::uint16_t(path.size() - 1));
    }
    EXPECT_EQ(list.longest, longest);
}

TEST(EdgePosition, FindsTheEntryInTheListOfTheFirstVertex) {
    const Graph g = DefaultGraph();
    EXPECT_EQ(EdgePosition(g, 1, 4), 0u);
    // Positions count from 0 through the whole of FO: the lists of vertices 1 to 3 take 2 + 1 + 1
    // entries, so vertex 4's list starts at 4.
    EXPECT_EQ(EdgePosition(g, 4, 1), 4u);
    EXPECT_EQ(EdgePosition(g, 4, 5), 7u);
    // Vertices 2 and 3 are each joined only to 4, so the search must report that there is no
    // entry.
    EXPECT_EQ(EdgePosition(g, 2, 3), UINT32_MAX);
}

} // namespace
