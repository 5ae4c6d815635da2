#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/PathFactoring.h"
#include "support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace rel;
using reltest::DefaultGraph;

namespace {

const FactoringOptions Plain{.method = Method::Plain};

// The engines that give the plain recursion's double to the last bit; the small-case shortcut of
// the factoring is switched off so that its cache really runs.
struct NamedOptions {
    const char* name;
    FactoringOptions options;
};
const NamedOptions SameDoubleEngines[] = {
    {"factoring", {.method = Method::Factoring, .smallFactoringEdges = 0}},
    {"diagram-input",
     {.method = Method::Diagram, .edgeOrder = EdgeOrder::Input, .tinyGraphEdges = 0}},
};

struct ReliabCase {
    const char* name;
    std::uint16_t s, t, D;
    double expected;     // worked out by hand for p = 1/2
    std::uint16_t bound; // longest path length within D
};

RELTEST_NAMED_CASE(ReliabCase)

class DefaultGraphReliab : public testing::TestWithParam<ReliabCase> {};

TEST_P(DefaultGraphReliab, MatchesTheHandValueInEveryEngine) {
    const auto& c = GetParam();
    const Graph g = DefaultGraph();
    const NamedOptions engines[] = {
        {"default", {}},
        {"plain", Plain},
        {"factoring", SameDoubleEngines[0].options},
        {"diagram-input", SameDoubleEngines[1].options},
        {"diagram-auto", {.tinyGraphEdges = 0}},
    };
    for (const auto& engine : engines) {
        EXPECT_EQ(DiamConstrReliab(g, c.s, c.t, c.D, engine.options), c.expected) << engine.name;
        std::uint16_t bound = c.D;
        EXPECT_EQ(DiamConstrReliabBound(g, c.s, c.t, bound, engine.options), c.expected)
            << engine.name;
        EXPECT_EQ(bound, c.bound) << engine.name;
    }
}

// p + (1 - p) p^2 = 0.625: the path 1-4, or else 1-5-4.
INSTANTIATE_TEST_SUITE_P(Values, DefaultGraphReliab,
                         testing::Values(ReliabCase{"s1_t4_D4", 1, 4, 4, 0.625, 2},
                                         ReliabCase{"s1_t4_D1", 1, 4, 1, 0.5, 1},
                                         ReliabCase{"s1_t2_D4", 1, 2, 4, 0.3125, 3},
                                         ReliabCase{"s1_t2_D2", 1, 2, 2, 0.25, 2},
                                         ReliabCase{"s2_t3_D2", 2, 3, 2, 0.25, 2},
                                         ReliabCase{"s1_t2_D1_no_path", 1, 2, 1, 0.0, 0},
                                         ReliabCase{"s1_t4_D0_no_path", 1, 4, 0, 0.0, 0},
                                         ReliabCase{"s_equals_t", 3, 3, 2, 1.0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiamConstrReliab, NeighbourOrderChangesTheSplitsButNotTheValue) {
    // Edges 1-4, 1-5, 4-5: split on 1-4; its fails branch splits on 1-5, whose works branch
    // splits on 4-5. Three splits.
    FactoringStats given;
    EXPECT_EQ(DiamConstrReliab(DefaultGraph(), 1, 4, 4, Plain, &given), 0.625);
    EXPECT_EQ(given.splits, 3u);
    // Edges 1-5, 1-4, 4-5: split on 1-5; works splits on 1-4 and then 4-5, fails on 1-4.
    Graph g = DefaultGraph();
    g.FO = {5, 4, 4, 4, 1, 2, 3, 5, 1, 4};
    FactoringStats swapped;
    EXPECT_EQ(DiamConstrReliab(g, 1, 4, 4, Plain, &swapped), 0.625);
    EXPECT_EQ(swapped.splits, 4u);
    EXPECT_EQ(DiamConstrReliab(g, 1, 4, 4), 0.625);
}

// s-a, then the complete graph on a = 2 .. t = 7: the 65 paths from a to t all start with s-a,
// so the first split shortens 65 remaining sets at once, which the cache then looks up by their
// first edge.
TEST(DiamConstrReliab, ManyShortenedSetsAtOneSplit) {
    std::vector<reltest::Edge> edges{{1, 2, 0.8}};
    double p = 0.3;
    for (std::uint16_t u = 2; u <= 7; ++u)
        for (std::uint16_t v = u + 1; v <= 7; ++v) edges.push_back({u, v, p += 0.03});
    const Graph g = reltest::MakeGraph(7, edges);
    const FactoringOptions memo{.method = Method::Factoring, .smallFactoringEdges = 0};
    for (std::uint16_t D : {2, 4, 6}) {
        const double plain = DiamConstrReliab(g, 1, 7, D, Plain);
        EXPECT_NEAR(plain, reltest::BruteForce(7, edges, 1, 7, D), 1e-12);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(DiamConstrReliab(g, 1, 7, D, memo)),
                  std::bit_cast<std::uint64_t>(plain));
    }
}

// Graphs that break the conventions are refused by every entry, naming the broken rule.
struct BrokenCase {
    const char* name;
    Graph graph;
    std::uint16_t s, t, D;
    std::string message;
};
RELTEST_NAMED_CASE(BrokenCase)

class BrokenGraphs : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenGraphs, AreRefusedWithTheRule) {
    const auto& c = GetParam();
    for (const auto& options :
         {FactoringOptions{}, Plain, SameDoubleEngines[0].options, SameDoubleEngines[1].options})
        EXPECT_EQ(reltest::ErrorText<std::invalid_argument>(
                      [&] { CalcDiamConstrReliab(c.graph, c.s, c.t, c.D, options); }),
                  c.message);
}

Graph WithP(std::size_t entry, double p) {
    Graph g = DefaultGraph();
    g.P[entry] = p;
    if (entry == 0) g.P[4] = p; // the reverse entry of 1-4
    return g;
}

// Edges 1-3 (sure), 1-4 (dead), the chain 4-5-...-12 and 12-2, and an entry 2 in the list of 3
// that 2 does not mirror: the memoised factoring once ran without end on it.
Graph OneSidedEntry() {
    std::vector<reltest::Edge> edges{{1, 3, 1.0}, {1, 4, 0.0}};
    for (std::uint16_t v = 4; v < 12; ++v) edges.push_back({v, std::uint16_t(v + 1), 0.5});
    edges.push_back({12, 2, 0.5});
    Graph g = reltest::MakeGraph(12, edges);
    // Give vertex 3 a second entry, 2, by moving the list boundaries.
    const std::uint32_t at = g.KAO[3];
    g.FO.insert(g.FO.begin() + at, 2);
    g.P.insert(g.P.begin() + at, 0.5);
    for (std::size_t v = 3; v < g.KAO.size(); ++v) ++g.KAO[v];
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenGraphs,
    testing::Values(BrokenCase{"p_above_one", WithP(0, 1.5), 1, 4, 4,
                               "the edge reliability 1.5 (edge 1-4) is outside [0, 1]"},
                    BrokenCase{"p_nan", WithP(0, std::nan("")), 1, 4, 4,
                               "the edge reliability nan (edge 1-4) is outside [0, 1]"},
                    BrokenCase{"p_unequal", WithP(1, 0.25), 1, 4, 4,
                               "the edge 1-5 has reliability 0.25 at vertex 1 but 0.5 at vertex 5"},
                    BrokenCase{"one_sided_entry", OneSidedEntry(), 1, 2, 10,
                               "FO: vertex 3 lists 2, but 2 does not list 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiamConstrReliab, SinglePathIsTheProductOfItsEdges) {
    const double p[] = {0.9, 0.8, 0.7, 0.6};
    std::vector<reltest::Edge> edges;
    for (std::uint16_t v = 1; v <= 4; ++v) edges.push_back({v, std::uint16_t(v + 1), p[v - 1]});
    const Graph g = reltest::MakeGraph(5, edges);
    FactoringStats stats;
    EXPECT_NEAR(DiamConstrReliab(g, 1, 5, 10, Plain, &stats), 0.9 * 0.8 * 0.7 * 0.6, 1e-15);
    EXPECT_EQ(stats.splits, 4u); // one split per edge; every fails branch ends at once
}

TEST(DiamConstrReliab, TerminalsOutsideTheGraphGiveZero) {
    const Graph g = DefaultGraph();
    EXPECT_EQ(DiamConstrReliab(g, 0, 4, 4), 0.0);
    EXPECT_EQ(DiamConstrReliab(g, 1, 6, 4), 0.0);
    EXPECT_EQ(DiamConstrReliab(g, 65535, 65535, 4), 0.0);
}

TEST(DiamConstrReliab, MalformedGraphIsRefused) {
    Graph g = DefaultGraph();
    g.FO[3] = 9;
    EXPECT_THROW(DiamConstrReliab(g, 1, 4, 4), std::invalid_argument);
    g = DefaultGraph();
    g.P.pop_back();
    EXPECT_THROW(DiamConstrReliab(g, 1, 4, 4), std::invalid_argument);
}

// Edges that surely work or surely fail are applied before the first split.
struct ExtremeCase {
    const char* name;
    double p14, p15, p45; // the triangle's edges; 2-4 and 3-4 lie on no 1-4 path
    double expected;
};

RELTEST_NAMED_CASE(ExtremeCase)

class ExtremeEdges : public testing::TestWithParam<ExtremeCase> {};

TEST_P(ExtremeEdges, AreFixedFromTheStart) {
    const auto& c = GetParam();
    const Graph g = reltest::MakeGraph(
        5, {{1, 4, c.p14}, {1, 5, c.p15}, {2, 4, 0.5}, {3, 4, 0.5}, {4, 5, c.p45}});
    EXPECT_EQ(DiamConstrReliab(g, 1, 4, 4), c.expected);
    EXPECT_EQ(DiamConstrReliab(g, 1, 4, 4, Plain), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ExtremeEdges,
                         testing::Values(ExtremeCase{"all_work", 1, 1, 1, 1.0},
                                         ExtremeCase{"all_fail", 0, 0, 0, 0.0},
                                         ExtremeCase{"direct_edge_works", 1, 0.5, 0.5, 1.0},
                                         ExtremeCase{"direct_edge_fails", 0, 0.5, 0.5, 0.25},
                                         ExtremeCase{"detour_half_works", 0.5, 1, 0.5, 0.75},
                                         ExtremeCase{"detour_dead", 0.5, 0, 0.5, 0.5},
                                         ExtremeCase{"only_detour_sure", 0, 1, 1, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Random small graphs against the sum over all edge states, both factorings, every bound.
TEST(DiamConstrReliab, AgreesWithBruteForceOnRandomGraphs) {
    std::mt19937_64 rng(20261215);
    for (int trial = 0; trial < 150; ++trial) {
        const std::size_t n = 2 + rng() % 6;
        const auto edges = reltest::RandomEdges(rng, n, 0.6, trial % 3 == 0, 11);
        const Graph g = reltest::MakeGraph(n, edges);
        const std::uint16_t s = std::uint16_t(1 + rng() % n);
        std::uint16_t t = std::uint16_t(1 + rng() % n);
        if (t == s) t = std::uint16_t(s % n + 1);
        for (std::uint16_t D = 0; D <= n; ++D) {
            const double expected = reltest::BruteForce(n, edges, s, t, D);
            const double plain = DiamConstrReliab(g, s, t, D, Plain);
            ASSERT_NEAR(plain, expected, 1e-12) << "trial " << trial << " D " << D;
            for (const auto& engine : SameDoubleEngines) {
                const double value = DiamConstrReliab(g, s, t, D, engine.options);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(plain))
                    << engine.name << " trial " << trial << " D " << D;
            }
            const double automatic = DiamConstrReliab(g, s, t, D, {.tinyGraphEdges = 0});
            ASSERT_NEAR(automatic, expected, 1e-12) << "trial " << trial << " D " << D;
            ASSERT_NEAR(automatic, plain, 1e-13 * plain) << "trial " << trial << " D " << D;
        }
    }
}

// The bounded run gives the same double as the plain run for every bound from the reported
// length up to the bound it was given.
TEST(DiamConstrReliabBound, SameDoubleForEveryBoundAboveTheLongestPath) {
    std::mt19937_64 rng(7);
    const FactoringOptions InputOrder{.edgeOrder = EdgeOrder::Input, .tinyGraphEdges = 0};
    const FactoringOptions AutoOrder{.tinyGraphEdges = 0};
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t n = 3 + rng() % 6;
        const auto edges = reltest::RandomEdges(rng, n, 0.5, false, 14);
        const Graph g = reltest::MakeGraph(n, edges);
        const std::uint16_t top = std::uint16_t(n + 2);
        const auto t = std::uint16_t(n);
        for (const auto& options : {Plain, InputOrder, AutoOrder}) {
            std::uint16_t bound = top;
            const double atTop = DiamConstrReliabBound(g, 1, t, bound, options);
            EXPECT_LE(bound, n - 1);
            if (bound == 0) {
                EXPECT_EQ(atTop, 0.0);
                continue;
            }
            for (std::uint16_t b = bound; b <= top; ++b) {
                const double value = DiamConstrReliab(g, 1, t, b, options);
                if (options.method != Method::Diagram || options.edgeOrder == EdgeOrder::Input) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(value),
                              std::bit_cast<std::uint64_t>(atTop));
                } else {
                    ASSERT_NEAR(value, atTop, 1e-13 * atTop);
                }
            }
            EXPECT_LT(DiamConstrReliab(g, 1, t, bound - 1, options), atTop + 1e-300);
        }
    }
}

// Larger graphs, where the cache is actually hit: the memoised value is the plain value.
TEST(DiamConstrReliab, MemoisedEqualsPlainBitForBitOnDenserGraphs) {
    std::mt19937_64 rng(99);
    for (int trial = 0; trial < 12; ++trial) {
        const std::size_t n = 8 + rng() % 4;
        const auto edges = reltest::RandomEdges(rng, n, 0.35, trial % 2 == 0, 22);
        const Graph g = reltest::MakeGraph(n, edges);
        const std::uint16_t D = std::uint16_t(3 + rng() % 4);
        FactoringStats plainStats;
        const double plain = DiamConstrReliab(g, 1, std::uint16_t(n), D, Plain, &plainStats);
        for (const auto& engine : SameDoubleEngines) {
            FactoringStats stats;
            const double value =
                DiamConstrReliab(g, 1, std::uint16_t(n), D, engine.options, &stats);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(plain))
                << engine.name << " " << trial;
            EXPECT_LE(stats.splits, plainStats.splits) << engine.name;
        }
        EXPECT_NEAR(DiamConstrReliab(g, 1, std::uint16_t(n), D), plain, 1e-13 * plain);
    }
}

TEST(DiamConstrReliab, FullCacheStaysExact) {
    const Graph g = reltest::GridGraph(3, 4, 0.7);
    FactoringStats tinyStats;
    const double tiny = DiamConstrReliab(
        g, 1, 12, 7, {.method = Method::Factoring, .cacheBytes = 4096}, &tinyStats);
    EXPECT_TRUE(tinyStats.cacheFull);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(tiny),
              std::bit_cast<std::uint64_t>(DiamConstrReliab(g, 1, 12, 7, Plain)));
}

TEST(DiamConstrReliab, LongCycleNeedsNoDeepStack) {
    // Two paths of 15000 edges each: every edge is a level of the split sequence.
    const std::size_t n = 30000;
    std::vector<reltest::Edge> edges;
    for (std::size_t v = 1; v < n; ++v)
        edges.push_back({std::uint16_t(v), std::uint16_t(v + 1), 1.0});
    edges.push_back({std::uint16_t(n), 1, 1.0});
    edges[0].p = 0.5;      // on the path 1-2-...
    edges[n - 1].p = 0.25; // the closing edge n-1, on the other path
    const Graph g = reltest::MakeGraph(n, edges);
    EXPECT_DOUBLE_EQ(DiamConstrReliab(g, 1, 15001, 65535), 1 - 0.5 * 0.75);
    // All edges uncertain: the plain recursion refuses, the memoised one copes.
    Graph uncertain = g;
    std::fill(uncertain.P.begin(), uncertain.P.end(), 0.9999);
    const double r = DiamConstrReliab(uncertain, 1, 15001, 65535);
    const double path = std::pow(0.9999, 15000);
    EXPECT_NEAR(r, 1 - (1 - path) * (1 - path), 1e-9);
    EXPECT_THROW(DiamConstrReliab(uncertain, 1, 15001, 65535, Plain), std::length_error);
}

} // namespace
