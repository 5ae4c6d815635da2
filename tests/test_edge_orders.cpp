// The automatic edge orders: the candidates, the diagram engine's choice among them by the size of
// the bounded-path diagram each gives, and the order for several terminals.
#include "graph/GenerateKGraphUnit.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/PathBuilder.h"
#include "reliability/diagram/Zdd.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stop_token>
#include <tuple>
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

// The profile by hand on the path 1-2-3-4 and a star's leaves: a vertex counts from its first
// edge's level to its last's, each terminal at every level and only once.
TEST(EdgeOrders, FrontierProfileCountsEveryTerminalOnce) {
    const std::vector<Edge> path{{1, 2, 0.5, 0.5}, {2, 3, 0.5, 0.5}, {3, 4, 0.5, 0.5}};
    struct Case {
        std::vector<std::uint16_t> terminals;
        std::size_t widest, sum;
    };
    for (const Case& c : std::vector<Case>{{{1, 4}, 3, 8},       // 2 and 3 open at the middle level
                                           {{4, 1, 1, 4}, 3, 8}, // repeated terminals once
                                           {{2}, 2, 4},          // 1 and 4 end where they start
                                           {{1, 2, 3, 4}, 4, 12},
                                           {{}, 1, 2}}) {
        EXPECT_EQ(FrontierProfile(path, 4, c.terminals), std::make_pair(c.widest, c.sum))
            << c.terminals.size();
    }
    EXPECT_EQ(FrontierProfile(path, 4, 1, 4), FrontierProfile(path, 4, {1, 4}));
    const std::vector<Edge> star{{1, 2, 0.5, 0.5}, {1, 3, 0.5, 0.5}, {1, 4, 0.5, 0.5}};
    EXPECT_EQ(FrontierProfile(star, 4, std::vector<std::uint16_t>{2, 3}),
              std::make_pair(std::size_t(3), std::size_t(8)));
}

// Several terminals: a permutation of the edges, as narrow for all the terminals as any candidate
// of the first pair, the same each time, and narrower than the order made for that pair alone.
TEST(EdgeOrders, TerminalsOrderIsNarrowForEveryTerminal) {
    Graph generated;
    GenerateNMGraph(40, 70, generated, 3);
    struct Case {
        Graph G;
        std::vector<std::uint16_t> K;
    };
    const std::vector<Case> cases{{reltest::GridGraph(10, 5, 0.9), {1, 50, 46}},
                                  {reltest::GridGraph(7, 7, 0.9), {1, 49, 43, 25, 7}},
                                  {generated, {1, 40, 20}},
                                  {reltest::GridGraph(3, 3, 0.9), {5, 1}}};
    for (const Case& c : cases) {
        const std::size_t n = c.G.KAO.size() - 1;
        const std::vector<Edge> edges = InputOrder(c.G);
        FactoringStats stats;
        const std::vector<Edge> order = TerminalsOrder(edges, n, c.K, stats);
        auto mine = Pairs(order), all = Pairs(edges);
        std::sort(mine.begin(), mine.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(mine, all) << "a permutation, " << n;
        const auto profile = FrontierProfile(order, n, c.K);
        for (const auto& candidate : CandidateOrders(edges, n, c.K[0], c.K[1], Sweep::Leave))
            EXPECT_LE(profile, FrontierProfile(candidate, n, c.K)) << n;
        EXPECT_EQ(stats.frontier, profile.first);
        FactoringStats again;
        EXPECT_EQ(Pairs(TerminalsOrder(edges, n, c.K, again)), Pairs(order)) << "deterministic";
    }
    // Four terminals on a generated graph: the first pair's own order is wider (by three vertices
    // when this was written).
    Graph g;
    GenerateNMGraph(30, 45, g, 28);
    const std::vector<std::uint16_t> K{1, 30, 15, 8};
    const std::vector<Edge> edges = InputOrder(g);
    FactoringStats stats;
    const auto alone = FrontierProfile(AutoOrder(edges, 30, 1, 30, stats, Sweep::Leave), 30, K);
    const auto all = FrontierProfile(TerminalsOrder(edges, 30, K, stats), 30, K);
    EXPECT_LT(all.first, alone.first);
    EXPECT_LT(all.second, alone.second);
    // Fewer than two terminals: the given order.
    EXPECT_EQ(Pairs(TerminalsOrder(edges, 30, {7}, stats)), Pairs(edges));
}

// The 10 x 5 grid corner to corner at D = 23: of the narrowest candidates tried, the choice has
// the smallest path diagram, smaller than the best profile's (the sweep's).
// Every edge of seq with its tag, ends and length, in one order: what a reordering must keep.
std::vector<std::tuple<std::uint32_t, int, int, int>> Names(const std::vector<Edge>& seq) {
    std::vector<std::tuple<std::uint32_t, int, int, int>> out;
    for (const Edge& e : seq) out.emplace_back(e.tag, e.u, e.v, e.length);
    std::sort(out.begin(), out.end());
    return out;
}

// The score SearchedOrder minimises.
double SearchScore(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s, std::uint16_t t) {
    const auto [widest, sum] = FrontierProfile(seq, n, s, t);
    return 50.0 * double(widest) + double(sum) / 10.0;
}

// From a scrambled order of a 3 x 9 grid (its vertices shuffled, s kept first) the search comes
// down to within one of the narrowest frontier the rule-built candidates reach (the sweep's, built
// for grids), from three or more above it; it keeps every edge, its length and
// its tag, and gives the same order again; with no steps, too few vertices to move or a stop
// requested, the order stays as given.
TEST(EdgeOrders, SearchedOrderNarrowsAScrambledOrder) {
    const Graph G = reltest::GridGraph(3, 9, 0.9);
    std::vector<Edge> edges = InputOrder(G);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        edges[i].tag = std::uint32_t(i);
        edges[i].length = std::uint16_t(1 + i % 3);
    }
    std::vector<std::uint16_t> vertices(27);
    for (std::uint16_t v = 1; v <= 27; ++v) vertices[v - 1] = v;
    std::mt19937_64 rng(31);
    std::shuffle(vertices.begin() + 1, vertices.end(), rng);
    const std::vector<Edge> scrambled = ByVertexOrder(edges, vertices, 27);
    const std::vector<Edge> searched = SearchedOrder(scrambled, 27, 1, 27, 20'000);

    const std::size_t best =
        FrontierProfile(CandidateOrders(edges, 27, 1, 27).front(), 27, 1, 27).first;
    EXPECT_GT(FrontierProfile(scrambled, 27, 1, 27).first, best + 2);
    EXPECT_LE(FrontierProfile(searched, 27, 1, 27).first, best + 1);
    EXPECT_LE(SearchScore(searched, 27, 1, 27), SearchScore(scrambled, 27, 1, 27));
    EXPECT_EQ(Names(searched), Names(edges));
    EXPECT_EQ(Pairs(SearchedOrder(scrambled, 27, 1, 27, 20'000)), Pairs(searched));

    EXPECT_EQ(Pairs(SearchedOrder(scrambled, 27, 1, 27, 0)), Pairs(scrambled));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(Pairs(SearchedOrder(scrambled, 27, 1, 27, 20'000, stop.get_token())),
              Pairs(scrambled));
    const std::vector<Edge> two = {{1, 2, 0.9, 0.1}, {1, 2, 0.5, 0.5}};
    EXPECT_EQ(Pairs(SearchedOrder(two, 2, 1, 2, 1000)), Pairs(two));
}

// A 3 x 16 grid with the terminals at the middle of its long sides, its vertices shuffled (s kept
// first): the search from that order alone stays two or more above the narrowest frontier the
// rule-built candidates reach (three rows and the two terminals), while the broader search, from
// sweeps started all over the grid, reaches it. It keeps every edge, its length and its tag, does
// no worse than the search alone, and gives the same order on one thread and on two; with a stop
// requested or a handful of edges, the order stays as given.
TEST(EdgeOrders, BroadOrderStartsAllOverTheGraph) {
    constexpr int Rows = 3, Cols = 16, N = Rows * Cols;
    const Graph G = reltest::GridGraph(Rows, Cols, 0.9);
    std::vector<Edge> edges = InputOrder(G);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        edges[i].tag = std::uint32_t(i);
        edges[i].length = std::uint16_t(1 + i % 2);
    }
    const auto s = std::uint16_t(Cols / 2 + 1), t = std::uint16_t((Rows - 1) * Cols + Cols / 2 + 1);
    std::vector<std::uint16_t> vertices(N);
    for (std::uint16_t v = 1; v <= N; ++v) vertices[v - 1] = v;
    std::mt19937_64 rng(32);
    std::shuffle(vertices.begin(), vertices.end(), rng);
    std::iter_swap(vertices.begin(), std::find(vertices.begin(), vertices.end(), s));
    const std::vector<Edge> scrambled = ByVertexOrder(edges, vertices, N);

    const std::vector<Edge> alone = SearchedOrder(scrambled, N, s, t, 20'000);
    const std::vector<Edge> broad = BroadOrder(scrambled, N, s, t, 20'000, 2);
    const std::size_t best =
        FrontierProfile(CandidateOrders(edges, N, s, t).front(), N, s, t).first;
    EXPECT_EQ(best, std::size_t(Rows + 2));
    EXPECT_GE(FrontierProfile(alone, N, s, t).first, best + 2);
    EXPECT_EQ(FrontierProfile(broad, N, s, t).first, best);
    EXPECT_LE(SearchScore(broad, N, s, t), SearchScore(alone, N, s, t));
    EXPECT_EQ(Names(broad), Names(edges));
    EXPECT_EQ(Pairs(BroadOrder(scrambled, N, s, t, 20'000, 1)), Pairs(broad));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(Pairs(BroadOrder(scrambled, N, s, t, 20'000, 2, stop.get_token())), Pairs(scrambled));
    const std::vector<Edge> few = {{1, 2, 0.9, 0.1}, {2, 3, 0.5, 0.5}, {1, 3, 0.9, 0.1}};
    EXPECT_EQ(Pairs(BroadOrder(few, 3, 1, 3, 1000, 2)), Pairs(few));
}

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
