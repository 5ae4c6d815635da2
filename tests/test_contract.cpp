// The seam's contract on degenerate blocks: every engine, and the chain and profile built on
// them, on blocks whose edges never work, always work or underflow, checked against the brute
// force and the contract's invariants.
#include "reliability/BlockEngine.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/ReliabilityProfile.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace rel;

namespace {

std::vector<reltest::Edge> Complete(std::uint16_t n, double p) {
    std::vector<reltest::Edge> edges;
    for (std::uint16_t u = 1; u <= n; ++u)
        for (std::uint16_t v = u + 1; v <= n; ++v) edges.push_back({u, v, p});
    return edges;
}

const FactoringOptions Engines[] = {
    {},                              // the seam's own choice
    {.edgeOrder = EdgeOrder::Input}, // diagram, input order
    {.tinyGraphEdges = 0},           // diagram or layer, never factored
    {.method = Method::Factoring},
    {.method = Method::Plain},
};

// The contract of BudgetValues, and each value against the brute force.
void ExpectContract(const Graph& g, std::size_t n, const std::vector<reltest::Edge>& edges,
                    std::uint16_t s, std::uint16_t t, std::uint16_t lo, std::uint16_t hi,
                    const FactoringOptions& options, const std::string& where) {
    FactoringStats stats;
    const BudgetValues values = BlockReliabilities(g, s, t, lo, hi, options, stats);
    ASSERT_EQ(values.lo, lo) << where;
    ASSERT_LE(lo, values.longest) << where;
    ASSERT_LE(values.longest, hi) << where;
    ASSERT_EQ(values.values.size(), std::size_t(values.longest - lo) + 1) << where;
    for (std::size_t i = 0; i < values.values.size(); ++i) {
        ASSERT_GE(values.values[i], 0.0) << where;
        ASSERT_LE(values.values[i], 1.0) << where;
        if (i > 0) {
            ASSERT_GE(values.values[i], values.values[i - 1] * (1 - 1e-12)) << where;
        }
    }
    for (std::uint32_t w = lo; w <= hi; ++w)
        ASSERT_NEAR(values.at(w), reltest::BruteForceUncertain(n, edges, s, t, w), 1e-12)
            << where << " w " << w;
}

struct Fixture {
    const char* name;
    std::vector<reltest::Edge> edges;
    std::size_t n;
    std::uint16_t s, t, D;
    double expected; // by hand
};

RELTEST_NAMED_CASE(Fixture)

std::vector<reltest::Edge> WithoutEdge(std::vector<reltest::Edge> edges, std::uint16_t u,
                                       std::uint16_t v) {
    std::erase_if(edges, [&](const auto& e) { return e.u == u && e.v == v; });
    return edges;
}

std::vector<reltest::Edge> Plus(std::vector<reltest::Edge> edges, reltest::Edge extra) {
    edges.push_back(extra);
    return edges;
}

// A K7 in which every path of at most 2 edges from 1 to 7 has an edge of reliability 0, the
// others 0.5, with the bridge 8-1.
std::vector<reltest::Edge> BlockedK7() {
    auto edges = Complete(7, 0.5);
    for (auto& e : edges)
        if ((e.u == 1 && e.v <= 4) || (e.u == 1 && e.v == 7) || (e.v == 7 && e.u >= 5)) e.p = 0.0;
    edges.push_back({8, 1, 0.5});
    return edges;
}

class DegenerateChain : public testing::TestWithParam<Fixture> {};

// Every value of the query and of its profile, from every engine, against the brute force
// (where the uncertain edges are few enough for it) and the value by hand.
TEST_P(DegenerateChain, EveryEngineValueAndProfile) {
    const Fixture& c = GetParam();
    const Graph g = reltest::MakeGraph(c.n, c.edges);
    const bool brute = std::count_if(c.edges.begin(), c.edges.end(),
                                     [](const auto& e) { return e.p != 0.0 && e.p != 1.0; }) <= 16;
    std::vector<double> expected(c.n + 1, c.expected);
    for (std::uint32_t d = 0; d <= c.n && brute; ++d)
        expected[d] = reltest::BruteForceUncertain(c.n, c.edges, c.s, c.t, d);
    for (const auto& options : Engines) {
        EXPECT_NEAR(CalcDiamConstrReliab(g, c.s, c.t, c.D, options), c.expected, 1e-12);
        for (std::uint32_t d = 0; d <= c.n; ++d)
            EXPECT_NEAR(CalcDiamConstrReliab(g, c.s, c.t, std::uint16_t(d), options),
                        d < 2 ? 0.0 : expected[d], 1e-12)
                << "d " << d;
        for (std::optional<std::uint16_t> dmax : {std::optional<std::uint16_t>{}, {c.D}}) {
            const Profile profile = ReliabilityProfile(g, c.s, c.t, dmax, options);
            ASSERT_TRUE(profile.joined);
            ASSERT_LE(profile.from, profile.constantFrom);
            ASSERT_EQ(profile.values.size(), std::size_t(profile.constantFrom - profile.from) + 1);
            for (std::uint32_t d = 0; d <= dmax.value_or(std::uint16_t(c.n)); ++d)
                EXPECT_NEAR(profile.at(d), d < 2 ? 0.0 : expected[d], 1e-12) << "d " << d;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DegenerateChain,
    testing::Values(
        // K7 less 1-7, every edge 0, and 7-8: nothing works.
        Fixture{"k7_less_one_all_zero", Plus(WithoutEdge(Complete(7, 0.0), 1, 7), {7, 8, 0.5}), 8,
                1, 8, 4, 0.0},
        Fixture{"k7_all_zero", Plus(Complete(7, 0.0), {7, 8, 0.5}), 8, 1, 8, 3, 0.0},
        Fixture{"k7_all_underflowing", Plus(Complete(7, 1e-200), {7, 8, 0.5}), 8, 1, 8, 4, 0.0},
        Fixture{"k7_all_sure", Plus(Complete(7, 1.0), {7, 8, 0.5}), 8, 1, 8, 2, 0.5},
        // No path within 3 from 8 to 7: 8-1 and a 2-edge path, each with a 0 edge.
        Fixture{"k7_blocked_short_paths", BlockedK7(), 8, 8, 7, 3, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The seam's contract on dense random blocks of 6-9 vertices with corner reliabilities, for
// every engine and budget range, including ranges with no path at all.
TEST(BlockContract, DenseBlocksWithCornerReliabilities) {
    std::mt19937_64 rng(2026);
    for (int trial = 0; trial < 60; ++trial) {
        std::size_t n = 0;
        const auto edges = reltest::DenseChain(rng, 1, 6 + rng() % 4, 12, n);
        const Graph g = reltest::MakeGraph(n, edges);
        const auto lo = std::uint16_t(1 + rng() % 3);
        const auto hi = std::uint16_t(lo + rng() % 8);
        for (const auto& options : Engines)
            ExpectContract(g, n, edges, 1, std::uint16_t(n), lo, hi, options,
                           "trial " + std::to_string(trial));
    }
}

// Chains of such blocks: the value at every bound and the profile against the brute force.
TEST(BlockContract, ChainsOfDenseBlocks) {
    std::mt19937_64 rng(1215);
    for (int trial = 0; trial < 24; ++trial) {
        std::size_t n = 0;
        const auto edges = reltest::DenseChain(rng, 2 + rng() % 2, 6 + rng() % 3, 12, n);
        const Graph g = reltest::MakeGraph(n, edges);
        const auto t = std::uint16_t(n);
        std::vector<double> brute(n + 1);
        for (std::uint32_t d = 0; d <= n; ++d)
            brute[d] = reltest::BruteForceUncertain(n, edges, 1, t, d);
        for (const auto& options : Engines) {
            const Profile profile = ReliabilityProfile(g, 1, t, std::nullopt, options);
            for (std::uint32_t d = 0; d <= n; ++d) {
                ASSERT_NEAR(CalcDiamConstrReliab(g, 1, t, std::uint16_t(d), options), brute[d],
                            1e-12)
                    << trial << " d " << d;
                ASSERT_NEAR(profile.at(d), brute[d], 1e-12) << trial << " d " << d;
            }
        }
    }
}

} // namespace
