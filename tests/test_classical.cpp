// Reliability without a binding bound: the edges on simple s-t paths and the classical engine,
// against sums over all edge states, exact rational failure probabilities and the factoring.
#include "exact.h"
#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/ClassicalEngine.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/PathFactoring.h"
#include "reliability/ReliabilityProfile.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace rel;
using reltest::Edge;

// Every edge that some simple s-t path uses, by walking all of them.
std::set<std::pair<int, int>> EdgesOfSimplePaths(std::size_t n, const std::vector<Edge>& edges,
                                                 int s, int t) {
    std::vector<std::vector<int>> adj(n + 1);
    for (const Edge& e : edges) {
        adj[e.u].push_back(e.v);
        adj[e.v].push_back(e.u);
    }
    std::set<std::pair<int, int>> used;
    std::vector<int> path{s};
    std::vector<char> onPath(n + 1, 0);
    onPath[s] = 1;
    auto walk = [&](auto&& self, int u) -> void {
        if (u == t) {
            for (std::size_t i = 0; i + 1 < path.size(); ++i)
                used.insert(std::minmax(path[i], path[i + 1]));
            return;
        }
        for (int w : adj[u])
            if (!onPath[w]) {
                onPath[w] = 1;
                path.push_back(w);
                self(self, w);
                path.pop_back();
                onPath[w] = 0;
            }
    };
    if (s != t) walk(walk, s);
    return used;
}

TEST(SimplePathEdges, AreTheEdgesOfSomeSimplePath) {
    std::mt19937_64 rng(2718);
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t n = 2 + rng() % 9;
        // Sparse graphs: trees hanging off cycles, several components, bridges.
        const auto edges = reltest::RandomEdges(rng, n, 0.15 + 0.1 * double(rng() % 4), false, 40);
        const Graph g = reltest::MakeGraph(n, edges);
        const auto s = std::uint16_t(1 + rng() % n), t = std::uint16_t(1 + rng() % n);
        const auto expected = EdgesOfSimplePaths(n, edges, s, t);
        const std::vector<char> on = EntriesOnSimplePaths(g, s, t);
        ASSERT_EQ(on.size(), g.FO.size());
        for (std::uint16_t u = 1; u <= n; ++u)
            for (std::uint32_t j = g.KAO[u - 1]; j < g.KAO[u]; ++j)
                ASSERT_EQ(bool(on[j]), expected.count(std::minmax<int>(u, g.FO[j])) == 1)
                    << "trial " << trial << " s " << s << " t " << t << " edge " << u << "-"
                    << g.FO[j];
    }
}

TEST(ClassicalEngine, SuitsExactlyFromTheVertexCountOfTheRouteLessOne) {
    // A square 1-2-3-4 with a tail 4-5-6 and a pendant 2-7: from 1 to 3 only the square counts.
    const std::vector<Edge> edges{{1, 2, 0.9}, {2, 3, 0.9}, {3, 4, 0.9}, {4, 1, 0.9},
                                  {4, 5, 0.9}, {5, 6, 0.9}, {2, 7, 0.9}};
    const Graph g = reltest::MakeGraph(7, edges);
    EXPECT_TRUE(ClassicalEngineSuits(g, 1, 3, 3));
    EXPECT_FALSE(ClassicalEngineSuits(g, 1, 3, 2));
    // From 1 to 6 the tail counts too: six vertices.
    EXPECT_TRUE(ClassicalEngineSuits(g, 1, 6, 5));
    EXPECT_FALSE(ClassicalEngineSuits(g, 1, 6, 4));
}

FactoringOptions Order(EdgeOrder order) {
    FactoringOptions options;
    options.edgeOrder = order;
    return options;
}

// Random graphs with reliabilities from every corner (0, 1, 1e-300, the double below 1):
// brute force within 1e-12, Q against the exact rational sum, and under the input order the
// plain recursion's double.
TEST(ClassicalEngine, MatchesBruteForceExactFailureAndThePlainRecursion) {
    std::mt19937_64 rng(31415);
    int engineRuns = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = 3 + rng() % 7;
        auto edges = reltest::RandomEdges(rng, n, 0.3 + 0.1 * double(rng() % 5), false, 13);
        for (Edge& e : edges)
            if (rng() % 3 == 0) e.p = reltest::CornerReliability(rng);
        const Graph g = reltest::MakeGraph(n, edges);
        const auto s = std::uint16_t(1 + rng() % n);
        auto t = std::uint16_t(1 + rng() % n);
        if (t == s) t = std::uint16_t(s % n + 1);
        const auto D = std::uint16_t(n - 1);
        if (BreadthFirst(g, s).distance[t] == SearchTree::Unreached) continue;
        ASSERT_TRUE(ClassicalEngineSuits(g, s, t, D));

        const double brute = reltest::BruteForce(n, edges, s, t, D);
        const mpq_class failure = reltest::ExactFailure(n, edges, s, t, D);
        FactoringStats plainStats;
        std::uint16_t longest = 0;
        const Chance plain =
            FactorPaths(g, s, t, D, {.method = Method::Plain}, plainStats, longest);
        for (EdgeOrder order : {EdgeOrder::Input, EdgeOrder::Auto}) {
            FactoringStats stats;
            const BudgetValues v = ClassicalReliab(g, s, t, D, D, Order(order), stats);
            engineRuns += int(stats.classicalBlocks);
            ASSERT_EQ(v.values.size(), 1u);
            ASSERT_EQ(v.failures.size(), 1u);
            EXPECT_EQ(v.lo, D);
            EXPECT_EQ(v.longest, D);
            const double r = v.values[0], q = v.failures[0];
            EXPECT_NEAR(r, brute, 1e-12) << "trial " << trial;
            EXPECT_LE(reltest::Off(q, failure), 1e-12) << "trial " << trial << " q " << q;
            EXPECT_NEAR(r + q, 1.0, 1e-12);
            if (order == EdgeOrder::Input) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(r), std::bit_cast<std::uint64_t>(plain.r))
                    << "trial " << trial << ": " << r << " against " << plain.r;
            }
        }
    }
    EXPECT_GT(engineRuns, 300); // most queries reached the frontier search itself
}

// Grids too large for a brute force: under the input order the factoring's double (its cache
// and the plain recursion agree), under the automatic order within 1e-13.
TEST(ClassicalEngine, GridsAgreeWithTheFactoring) {
    struct Case {
        int rows, cols;
    };
    for (const Case c : {Case{3, 3}, Case{4, 4}, Case{3, 6}, Case{2, 9}}) {
        const Graph g = reltest::GridGraph(c.rows, c.cols, 0.9);
        const auto t = std::uint16_t(c.rows * c.cols), D = std::uint16_t(t - 1);
        FactoringStats stats;
        std::uint16_t longest = 0;
        const Chance factored =
            FactorPaths(g, 1, t, D, {.method = Method::Factoring}, stats, longest);
        const BudgetValues input = ClassicalReliab(g, 1, t, D, D, Order(EdgeOrder::Input), stats);
        const BudgetValues automatic =
            ClassicalReliab(g, 1, t, D, D, Order(EdgeOrder::Auto), stats);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(input.values[0]),
                  std::bit_cast<std::uint64_t>(factored.r))
            << c.rows << "x" << c.cols;
        EXPECT_NEAR(automatic.values[0], factored.r, 1e-13 * factored.r);
        EXPECT_NEAR(automatic.failures[0], factored.q, 1e-13 * factored.q);
    }
}

// The 9 x 9 grid's levels pass ten thousand states under either order, where the engine works
// out the next state's children while it looks up the last one's. The two orders make different
// states and compute the value two ways (the chance of reaching each state from the top, and
// the children's values summed from the bottom), and agree; links of many reliabilities, some of
// them sure, never working or all but sure, keep every kind of state in play.
TEST(ClassicalEngine, WideLevelsAgreeBetweenTheOrders) {
    Graph g = reltest::GridGraph(9, 9, 0.9);
    std::mt19937 random(9);
    std::uniform_real_distribution<double> chance(0.3, 0.999);
    for (std::size_t e = 0; e < g.P.size(); ++e)
        g.P[e] = e % 37 == 5 ? 1.0 : e % 41 == 7 ? 0.0 : e % 31 == 3 ? 1 - 1e-9 : chance(random);
    const std::uint16_t t = 81, D = 80;
    FactoringStats stats;
    const BudgetValues input = ClassicalReliab(g, 1, t, D, D, Order(EdgeOrder::Input), stats);
    const BudgetValues automatic = ClassicalReliab(g, 1, t, D, D, Order(EdgeOrder::Auto), stats);
    ASSERT_GT(input.values[0], 0.1);
    ASSERT_GT(input.failures[0], 0.1);
    EXPECT_NEAR(automatic.values[0], input.values[0], 1e-13 * input.values[0]);
    EXPECT_NEAR(automatic.failures[0], input.failures[0], 1e-13 * input.failures[0]);
    EXPECT_NEAR(input.values[0] + input.failures[0], 1.0, 1e-14);
}

// A generated graph of 40 vertices and 80 edges passes two million states under the chosen order
// (3.09 million in all) and is started again under a searched, narrower one, for two terminals
// and for three: the value of the chosen order to rounding (R and Q), in fewer states even with
// the abandoned ones. Without search steps nothing changes.
TEST(ClassicalEngine, ALargeCalculationMovesToANarrowerOrder) {
    Graph g;
    GenerateNMGraph(40, 80, g, 3);
    std::fill(g.P.begin(), g.P.end(), 0.9);
    for (const std::vector<std::uint16_t>& K :
         {std::vector<std::uint16_t>{1, 40}, std::vector<std::uint16_t>{1, 20, 40}}) {
        FactoringOptions searched, kept;
        kept.orderSearchSteps = 0;
        FactoringStats searchedStats, keptStats;
        const Chance a = ClassicalTerminalsReliab(g, K, searched, searchedStats);
        const Chance b = ClassicalTerminalsReliab(g, K, kept, keptStats);
        EXPECT_GT(keptStats.states, 2'000'000u) << K.size();
        EXPECT_LT(searchedStats.states, keptStats.states) << K.size();
        EXPECT_NEAR(a.r, b.r, 1e-13 * b.r) << K.size();
        EXPECT_NEAR(a.q, b.q, 1e-13 * b.q) << K.size();
        EXPECT_GT(b.q, 1e-6);
    }
}

// Very reliable links: on a 6 x 6 grid with q = 1e-12 the failure is all but certainly one of
// the two corners cut off (two links each): Q = 2 q^2 up to terms of q^3, while R rounds to 1.
TEST(ClassicalEngine, KeepsTheUnreliabilityOfVeryReliableLinks) {
    const double q = 1e-12;
    const auto grid = [&] {
        std::vector<Edge> edges;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c) {
                const auto v = std::uint16_t(r * 6 + c + 1);
                if (c < 5) edges.push_back(reltest::Link(v, std::uint16_t(v + 1), q));
                if (r < 5) edges.push_back(reltest::Link(v, std::uint16_t(v + 6), q));
            }
        return reltest::MakeGraph(36, edges);
    }();
    for (EdgeOrder order : {EdgeOrder::Input, EdgeOrder::Auto}) {
        FactoringStats stats;
        const BudgetValues v = ClassicalReliab(grid, 1, 36, 35, 35, Order(order), stats);
        EXPECT_EQ(v.values[0], 1.0);
        EXPECT_NEAR(v.failures[0], 2 * q * q, 2 * q * q * 1e-9);
    }
}

// The planner: single bounds that no path can exceed go to the classical engine, block by block
// along a chain, and agree with the sum over all edge states; a profile over the same bounds
// gives the same values within rounding.
TEST(ClassicalEngine, ChainsOfBlocksMultiply) {
    std::mt19937_64 rng(1618);
    for (int trial = 0; trial < 40; ++trial) {
        std::size_t n = 0;
        const auto edges = reltest::DenseChain(rng, 2 + rng() % 3, 4 + rng() % 3, 12, n);
        const Graph g = reltest::MakeGraph(n, edges);
        const auto t = std::uint16_t(n);
        const auto D = std::uint16_t(n - 1);
        const QueryResult result = RunQuery(g, 1, t, D);
        const double brute = reltest::BruteForce(n, edges, 1, t, D);
        EXPECT_NEAR(result.reliability, brute, 1e-12) << "trial " << trial;
        EXPECT_LE(reltest::Off(result.unreliability, reltest::ExactFailure(n, edges, 1, t, D)),
                  1e-12)
            << "trial " << trial;
        const Profile profile = ReliabilityProfile(g, 1, t, D);
        EXPECT_NEAR(profile.at(D), result.reliability, 1e-13);
    }
}

// Terminals whose every link has failed, while links between them remain uncertain: the square
// 1-2-3-4 with the chord 2-4, from 1 to 3, every side of reliability 0 (and, the other way, of
// reliability 1, which joins everything).
TEST(ClassicalEngine, TerminalsCutOffByFailedLinks) {
    for (const double side : {0.0, 1.0}) {
        const std::vector<Edge> edges{
            {1, 2, side}, {2, 3, side}, {3, 4, side}, {4, 1, side}, {2, 4, 0.5}};
        const Graph g = reltest::MakeGraph(4, edges);
        for (EdgeOrder order : {EdgeOrder::Input, EdgeOrder::Auto}) {
            FactoringStats stats;
            const BudgetValues v = ClassicalReliab(g, 1, 3, 3, 3, Order(order), stats);
            EXPECT_EQ(v.values[0], side);
            EXPECT_EQ(v.failures[0], 1.0 - side);
        }
    }
}

// A bridge and a block at a bound no path can exceed: the factoring methods and the input order
// give one double through the chain (the product of the blocks is taken only under the automatic
// order), and every engine agrees with the sum over all edge states.
TEST(ClassicalEngine, ReferenceMethodsKeepOneDoubleAlongAChain) {
    const std::vector<Edge> edges{{5, 2, 0.1},   {3, 5, 0.25}, {4, 3, 0.333},
                                  {1, 2, 0.333}, {4, 2, 0.5},  {4, 5, 0.75}};
    const Graph g = reltest::MakeGraph(5, edges);
    const double plain = CalcDiamConstrReliab(g, 4, 1, 4, {.method = Method::Plain});
    const FactoringOptions same[] = {
        {.method = Method::Factoring, .smallFactoringEdges = 0},
        {.edgeOrder = EdgeOrder::Input, .tinyGraphEdges = 0},
        {.edgeOrder = EdgeOrder::Input},
    };
    for (const auto& options : same)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(CalcDiamConstrReliab(g, 4, 1, 4, options)),
                  std::bit_cast<std::uint64_t>(plain));
    const double brute = reltest::BruteForce(5, edges, 4, 1, 4);
    EXPECT_NEAR(plain, brute, 1e-15);
    EXPECT_NEAR(CalcDiamConstrReliab(g, 4, 1, 4, {.tinyGraphEdges = 0}), brute, 1e-15);
}

// t hangs on a failed bridge: whatever the block before it gives, R = 0 and Q = 1 exactly (the
// block's R + Q, summed on their own, may round above 1).
TEST(ClassicalEngine, AFailedBridgeGivesExactlyNothing) {
    const std::vector<std::vector<Edge>> graphs{{{3, 2, 0.75},
                                                 {3, 1, 0.333},
                                                 {4, 2, 0.333},
                                                 {5, 6, 0.0},
                                                 {4, 5, 0.25},
                                                 {2, 1, 0.0},
                                                 {5, 3, 0.9},
                                                 {4, 1, 0.9},
                                                 {5, 2, 0.75},
                                                 {1, 5, 0.1}},
                                                {{3, 2, 0.75},
                                                 {3, 1, 0.333},
                                                 {4, 2, 0.333},
                                                 {5, 6, 0.0},
                                                 {1, 2, 0.25},
                                                 {5, 3, 0.9},
                                                 {4, 1, 0.9},
                                                 {5, 2, 0.333},
                                                 {5, 4, 0.333}}};
    for (const auto& edges : graphs) {
        const Graph g = reltest::MakeGraph(6, edges);
        for (const auto& options : {FactoringOptions{}, FactoringOptions{.tinyGraphEdges = 0},
                                    FactoringOptions{.edgeOrder = EdgeOrder::Input},
                                    FactoringOptions{.method = Method::Plain}}) {
            const QueryResult r = RunQuery(g, 1, 6, 6, options);
            EXPECT_EQ(r.reliability, 0.0);
            EXPECT_EQ(r.unreliability, 1.0);
        }
    }
}

TEST(ClassicalEngine, StaysWithinItsMemoryAndStopsWhenAsked) {
    const Graph g = reltest::GridGraph(8, 8, 0.9);
    FactoringOptions small;
    small.memoryBytes = 64 << 10;
    FactoringStats stats;
    EXPECT_THROW(ClassicalReliab(g, 1, 64, 63, 63, small, stats), MemoryLimitExceeded);
    std::stop_source source;
    source.request_stop();
    FactoringOptions stopped;
    stopped.stop = source.get_token();
    EXPECT_THROW(ClassicalReliab(g, 1, 64, 63, 63, stopped, stats), CalculationCancelled);
}

} // namespace

namespace {

// The derivatives of the classical engine on a 6 x 6 grid of very reliable links (q = 1e-3, with
// one certain link and one dead one), corner to corner: each link's against two separate
// calculations with the link made certain and made dead, Q(dead) - Q(certain), each to full
// relative precision; R and Q against the plain classical value. A cap below the search's states
// gives nothing, a memory budget of 64 KiB MemoryLimitExceeded.
TEST(ClassicalEngine, DerivativesAgreeWithTwoSeparateCalculations) {
    const auto grid = [](std::size_t certain, double p) {
        Graph g = reltest::GridGraph(6, 6, 0.999);
        std::vector<WeightedEdge> edges = GraphEdges(g);
        edges[3].p = 1.0;
        edges[17].p = 0.0;
        if (certain < edges.size()) edges[certain].p = p;
        return GraphFromEdges(36, edges);
    };
    const Graph g = grid(SIZE_MAX, 0.0);
    FactoringStats stats;
    const std::optional<ClassicalDerivatives> d = ClassicalReliabDerivatives(g, 1, 36, {}, stats);
    ASSERT_TRUE(d.has_value());
    const Chance plain = ClassicalTerminalsReliab(g, {1, 36}, {}, stats);
    EXPECT_NEAR(d->value.q, plain.q, 1e-13 * plain.q);
    EXPECT_NEAR(d->value.r, plain.r, 1e-15);
    const std::vector<WeightedEdge> edges = GraphEdges(g);
    ASSERT_EQ(d->edges.size(), edges.size()); // every link of a grid lies on a simple path
    for (std::size_t i = 0; i < d->edges.size(); ++i) {
        std::size_t k = 0;
        while (std::minmax(edges[k].u, edges[k].v) != std::minmax(d->edges[i].u, d->edges[i].v))
            ++k;
        const Chance up = ClassicalTerminalsReliab(grid(k, 1.0), {1, 36}, {}, stats);
        const Chance down = ClassicalTerminalsReliab(grid(k, 0.0), {1, 36}, {}, stats);
        const double separate = down.q - up.q;
        EXPECT_GT(d->derivative[i], 0.0) << i;
        EXPECT_NEAR(d->derivative[i], separate, 1e-10 * std::max(separate, plain.q)) << i;
    }
    EXPECT_FALSE(ClassicalReliabDerivatives(g, 1, 36, {}, stats, 1000).has_value());
    FactoringOptions small;
    small.memoryBytes = 64 << 10;
    EXPECT_THROW(ClassicalReliabDerivatives(g, 1, 36, small, stats), MemoryLimitExceeded);
}

// Terminals that cannot be joined, and one terminal: R is 0 or 1, every derivative exactly 0.
// A route cut by a dead link: R = 0, but the dead link matters as much as the rest works.
TEST(ClassicalEngine, DerivativesOfSettledQueriesAreNone) {
    const Graph g = GraphFromEdges(5, {{1, 2, 0.9}, {2, 3, 0.9}, {3, 1, 0.9}, {4, 5, 0.9}});
    FactoringStats stats;
    for (const auto& [s, t, r] : {std::tuple{1, 5, 0.0}, std::tuple{2, 2, 1.0}}) {
        const auto d = ClassicalReliabDerivatives(g, std::uint16_t(s), std::uint16_t(t), {}, stats);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->value.r, r);
        EXPECT_EQ(d->value.q, 1.0 - r);
        for (double x : d->derivative) EXPECT_EQ(x, 0.0);
    }
    const Graph cut = GraphFromEdges(3, {{1, 2, 0.0}, {2, 3, 0.9}});
    const auto d = ClassicalReliabDerivatives(cut, 1, 3, {}, stats);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->value.r, 0.0);
    ASSERT_EQ(d->derivative.size(), 2u);
    EXPECT_EQ(d->derivative[0], 0.9); // making 1-2 work joins them whenever 2-3 works
    EXPECT_EQ(d->derivative[1], 0.0);
}

} // namespace
