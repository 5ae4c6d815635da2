// The engines behind the block seam: the decision diagram under both edge orders, the layer sum
// for dense graphs, the memory budget, stop requests and shared statistics.
#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "support.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

using namespace rel;

namespace {

const FactoringOptions Plain{.method = Method::Plain};
// The diagram engine, also on graphs it would leave to the factoring.
const FactoringOptions InputOrder{.edgeOrder = EdgeOrder::Input, .tinyGraphEdges = 0};
const FactoringOptions AutoOrder{.tinyGraphEdges = 0};

std::vector<reltest::Edge> CompleteEdges(std::size_t n, double p) {
    std::vector<reltest::Edge> edges;
    for (std::size_t u = 1; u <= n; ++u)
        for (std::size_t v = u + 1; v <= n; ++v)
            edges.push_back({std::uint16_t(u), std::uint16_t(v), p});
    return edges;
}

// Every budget of a range in one pass: each value is the separate calculation's, to the last bit
// under the input order, and the brute force's within 1e-12 for every engine.
TEST(BlockReliabilities, EveryBudgetOfARangeInOnePass) {
    std::mt19937_64 rng(115);
    for (int trial = 0; trial < 80; ++trial) {
        const std::size_t n = 3 + rng() % 5;
        const auto edges = reltest::RandomEdges(rng, n, 0.6, trial % 2 == 0, 12);
        const Graph g = reltest::MakeGraph(n, edges);
        const std::uint16_t lo = std::uint16_t(rng() % 3), hi = std::uint16_t(lo + rng() % 7);
        for (const auto& options :
             {InputOrder, AutoOrder, FactoringOptions{.method = Method::Factoring}}) {
            FactoringStats stats;
            const BudgetValues values =
                BlockReliabilities(g, 1, std::uint16_t(n), lo, hi, options, stats);
            ASSERT_EQ(values.lo, lo);
            ASSERT_FALSE(values.values.empty());
            ASSERT_LE(values.longest, std::max<std::uint32_t>(hi, 0));
            for (std::uint32_t w = lo; w <= hi; ++w) {
                const double expected = reltest::BruteForce(n, edges, 1, std::uint16_t(n), w);
                ASSERT_NEAR(values.at(w), expected, 1e-12) << trial << " w " << w;
                if (options.edgeOrder == EdgeOrder::Input) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(values.at(w)),
                              std::bit_cast<std::uint64_t>(DiamConstrReliab(
                                  g, 1, std::uint16_t(n), std::uint16_t(w), Plain)))
                        << trial << " w " << w;
                }
            }
        }
    }
}

// The layer engine, run directly on dense random graphs and complete graphs, every budget.
TEST(LayerReliab, AgreesWithBruteForceOnDenseGraphs) {
    std::mt19937_64 rng(2026);
    for (int trial = 0; trial < 24; ++trial) {
        const std::size_t n = 6 + rng() % 3;
        auto edges = trial < 4 ? CompleteEdges(6, 0.05 + 0.3 * trial)
                               : reltest::RandomEdges(rng, n, 0.8, trial % 3 == 0, 14);
        const std::size_t vertices = trial < 4 ? 6 : n;
        const Graph g = reltest::MakeGraph(vertices, edges);
        const auto t = std::uint16_t(vertices);
        FactoringStats stats;
        const BudgetValues values = LayerReliab(g, 1, t, 1, std::uint16_t(vertices), {}, stats);
        for (std::uint32_t w = 1; w <= vertices; ++w)
            ASSERT_NEAR(values.at(w), reltest::BruteForce(vertices, edges, 1, t, w), 1e-12)
                << trial << " w " << w;
        // Beyond the largest distance with a positive probability nothing is added.
        if (values.longest > 0) {
            EXPECT_EQ(values.at(values.longest), values.at(std::uint32_t(vertices)));
        }
    }
}

// An edge of p = 1e-300 has q = 1 to the last bit: it still joins its ends. Within one edge of
// 1 to 6 below only 6-1 (1e-300) works; within two, 1-5-6 (1e-300 · 0.5) and 1-4-6 (0.9 · 1e-300)
// join in as well. Then dense corner-valued blocks: every budget as the diagram engine gives it,
// within 1e-13 relative, so that values in the underflow range count too.
TEST(LayerReliab, KeepsUnderflowingEdges) {
    const std::vector<reltest::Edge> block = {
        {4, 5, 1e-300}, {6, 1, 1e-300}, {6, 4, 1e-300}, {5, 1, 1e-300}, {1, 2, 0.1}, {3, 4, 0.1},
        {5, 6, 0.5},    {4, 1, 0.9},    {5, 3, 0.9},    {3, 1, 1.0},    {2, 3, 0.0}, {6, 2, 0.0}};
    const Graph g = reltest::MakeGraph(6, block);
    ASSERT_TRUE(LayerEngineSuits(g));
    FactoringStats stats;
    const BudgetValues values = LayerReliab(g, 1, 6, 1, 3, {}, stats);
    EXPECT_NEAR(values.at(1), 1e-300, 1e-313);
    EXPECT_NEAR(values.at(2), 2.4e-300, 1e-313);
    EXPECT_EQ(values.failureAt(2), 1.0);

    std::mt19937_64 rng(1300);
    for (int trial = 0; trial < 40; ++trial) {
        std::size_t n = 0;
        const auto edges = reltest::DenseChain(rng, 1, 6 + trial % 4, 10, n);
        const Graph dense = reltest::MakeGraph(n, edges);
        const auto t = std::uint16_t(n);
        const BudgetValues layer = LayerReliab(dense, 1, t, 1, t, {}, stats);
        const BudgetValues diagram = DiagramReliab(dense, 1, t, 1, t, AutoOrder, stats);
        for (std::uint32_t w = 1; w <= n; ++w) {
            const double r = diagram.at(w), q = diagram.failureAt(w);
            ASSERT_LE(std::abs(layer.at(w) - r), 1e-13 * r) << trial << " w " << w;
            ASSERT_LE(std::abs(layer.failureAt(w) - q), 1e-13 * q) << trial << " w " << w;
        }
    }
}

// K256 from 1 to 256 within two edges: the edge 1-256, or one of the 254 two-edge paths.
TEST(CalcDiamConstrReliab, CompleteGraphAtBoundTwoHasItsClosedForm) {
    for (double p : {0.01, 0.3, 0.9}) {
        const Graph g = reltest::MakeGraph(256, CompleteEdges(256, p));
        const double expected = 1 - (1 - p) * std::pow(1 - p * p, 254);
        EXPECT_NEAR(CalcDiamConstrReliab(g, 1, 256, 2), expected, 1e-12 * expected) << p;
    }
}

// With D >= n - 1 every simple path fits: the classical two-terminal reliability. For the bridge
// network (s = 1, t = 4; edges 1-2, 1-3, 2-3, 2-4, 3-4) it is 2p^2 + 2p^3 - 5p^4 + 2p^5.
TEST(CalcDiamConstrReliab, LargeBoundGivesTheClassicalReliability) {
    for (double p : {0.1, 0.5, 0.9}) {
        const Graph g =
            reltest::MakeGraph(4, {{1, 2, p}, {1, 3, p}, {2, 3, p}, {2, 4, p}, {3, 4, p}});
        const double classical =
            2 * p * p + 2 * std::pow(p, 3) - 5 * std::pow(p, 4) + 2 * std::pow(p, 5);
        for (std::uint16_t D : {3, 4, 100, 65535})
            for (const auto& options : {FactoringOptions{}, InputOrder, Plain})
                EXPECT_NEAR(CalcDiamConstrReliab(g, 1, 4, D, options), classical, 1e-14)
                    << p << " D " << D;
        // Within two edges the three-edge paths 1-2-3-4 and 1-3-2-4 do not count.
        EXPECT_NEAR(CalcDiamConstrReliab(g, 1, 4, 2), 1 - (1 - p * p) * (1 - p * p), 1e-14);
    }
}

struct BudgetCase {
    const char* name;
    FactoringOptions options;
};
RELTEST_NAMED_CASE(BudgetCase)

class TinyBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(TinyBudget, StopsWithTheMessage) {
    // A 6 x 6 grid corner to corner within 20 edges needs far more than 1 MiB in every engine.
    FactoringOptions options = GetParam().options;
    options.memoryBytes = std::size_t(1) << 20;
    const Graph g = reltest::GridGraph(6, 6, 0.9);
    EXPECT_EQ(reltest::ErrorText<MemoryLimitExceeded>(
                  [&] { CalcDiamConstrReliab(g, 1, 36, 20, options); }),
              "The calculation needs more than 1 MiB of memory.");
}

INSTANTIATE_TEST_SUITE_P(Engines, TinyBudget,
                         testing::Values(BudgetCase{"diagram", {}}, BudgetCase{"input", InputOrder},
                                         BudgetCase{"factoring", {.method = Method::Factoring}},
                                         BudgetCase{"plain", Plain}),
                         [](const auto& info) { return std::string(info.param.name); });

class StopRequest : public testing::TestWithParam<BudgetCase> {};

TEST_P(StopRequest, EndsTheCalculationFromAnotherThread) {
    // Far more work than the test waits for, in every engine.
    const Graph g = reltest::GridGraph(7, 7, 0.9);
    std::stop_source source;
    FactoringOptions options = GetParam().options;
    options.stop = source.get_token();
    auto run = std::async(std::launch::async, [&] {
        return reltest::ErrorText<CalculationCancelled>(
            [&] { CalcDiamConstrReliab(g, 1, 49, 30, options); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    source.request_stop();
    // Only a hang guard: an engine that never polls would keep the test waiting here.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(run.get(), "The calculation was cancelled.");
}

INSTANTIATE_TEST_SUITE_P(Engines, StopRequest,
                         testing::Values(BudgetCase{"diagram", {}}, BudgetCase{"input", InputOrder},
                                         BudgetCase{"factoring", {.method = Method::Factoring}},
                                         BudgetCase{"plain", Plain}),
                         [](const auto& info) { return std::string(info.param.name); });

// A full cache in one call must not switch caching off for the next call on the same stats.
TEST(FactoringStats, SharedStatsKeepCaching) {
    const Graph g = reltest::GridGraph(5, 5, 0.9);
    const FactoringOptions memo{.method = Method::Factoring};
    FactoringStats fresh;
    const double expected = CalcDiamConstrReliab(g, 1, 25, 10, memo, &fresh);
    ASSERT_GT(fresh.cacheHits, 0u);

    FactoringStats shared;
    FactoringOptions tiny = memo;
    tiny.cacheBytes = 4096;
    CalcDiamConstrReliab(reltest::GridGraph(3, 4, 0.7), 1, 12, 7, tiny, &shared);
    ASSERT_TRUE(shared.cacheFull);
    const FactoringStats before = shared;
    EXPECT_EQ(CalcDiamConstrReliab(g, 1, 25, 10, memo, &shared), expected);
    EXPECT_EQ(shared.splits - before.splits, fresh.splits);
    EXPECT_EQ(shared.cacheHits - before.cacheHits, fresh.cacheHits);
}

// Query results carry the chain and the engine's counts.
TEST(RunQuery, ReportsTheChainAndTheWork) {
    const Graph g = reltest::DefaultGraph();
    const QueryResult across = RunQuery(g, 2, 5, 4); // blocks 2-4 and the triangle 1-4-5
    EXPECT_EQ(across.reliability, 0.3125);
    EXPECT_EQ(across.chainBlocks, 2);
    EXPECT_GT(across.stats.splits, 0u);
    EXPECT_EQ(RunQuery(g, 1, 4, 4).chainBlocks, 1);
    EXPECT_EQ(RunQuery(g, 1, 2, 1).chainBlocks, 0); // not joined within one edge
    Graph broken = g;
    broken.P[0] = 1.5;
    EXPECT_EQ(reltest::ErrorText<std::invalid_argument>([&] { RunQuery(broken, 1, 4, 4); }),
              "the edge reliability 1.5 (edge 1-4) is outside [0, 1]");
}

} // namespace
