// Several terminals: the probability that every pair of them is joined within the bound, against
// exact sums over all edge states, and the identities that tie it to the two-terminal measure.
#include "exact.h"
#include "reliability/BlockEngine.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/KTerminal.h"
#include "reliability/ReliabilityProfile.h"
#include "reliability/TerminalEngine.h"
#include "reliability/diagram/EdgeOrders.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <stop_token>
#include <vector>

namespace {

using namespace rel;
using reltest::Edge;
using Terminals = std::vector<std::uint16_t>;

// Whether the terminals are joined at all over the edges whose bit is set (union-find, no
// distances): the classical K-terminal event.
bool Connected(std::size_t n, const std::vector<Edge>& edges, std::uint64_t mask,
               const Terminals& K) {
    std::vector<std::size_t> parent(n + 1);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (std::size_t e = 0; e < edges.size(); ++e)
        if (mask >> e & 1) parent[find(edges[e].u)] = find(edges[e].v);
    for (std::uint16_t v : K)
        if (find(v) != find(K[0])) return false;
    return true;
}

// The classical K-terminal reliability, summed exactly over the edge states.
mpq_class ExactClassical(std::size_t n, const std::vector<Edge>& edges, const Terminals& K) {
    mpq_class total = 0;
    for (std::uint64_t mask = 0; mask < (std::uint64_t(1) << edges.size()); ++mask) {
        if (!Connected(n, edges, mask, K)) continue;
        mpq_class product = 1;
        for (std::size_t e = 0; e < edges.size(); ++e) {
            const mpq_class q(FailureOf(edges[e]));
            product *= (mask >> e & 1) ? mpq_class(1 - q) : q;
        }
        total += product;
    }
    return total;
}

// A random graph on n vertices: a random spanning tree, a few more edges, reliabilities from the
// corners now and then; and now and then a pendant path hung on a vertex (its cut vertex), so
// that terminals sit behind cut vertices.
std::vector<Edge> RandomGraph(std::mt19937_64& rng, std::size_t& n) {
    n = 3 + rng() % 5;
    std::vector<Edge> edges;
    auto reliability = [&] {
        return rng() % 3 == 0 ? reltest::CornerReliability(rng)
                              : 0.05 + 0.9 * double(rng() % 1000) / 1000;
    };
    for (std::size_t v = 2; v <= n; ++v)
        edges.push_back({std::uint16_t(1 + rng() % (v - 1)), std::uint16_t(v), reliability()});
    for (std::size_t extra = rng() % 6; extra > 0; --extra) {
        const auto u = std::uint16_t(1 + rng() % n), v = std::uint16_t(1 + rng() % n);
        const bool present = std::any_of(edges.begin(), edges.end(), [&](const Edge& e) {
            return (e.u == u && e.v == v) || (e.u == v && e.v == u);
        });
        if (u != v && !present) edges.push_back({u, v, reliability()});
    }
    if (rng() % 2) {
        const auto at = std::uint16_t(1 + rng() % n);
        edges.push_back({at, std::uint16_t(n + 1), reliability()});
        edges.push_back({std::uint16_t(n + 1), std::uint16_t(n + 2), 0.7});
        n += 2;
    }
    std::shuffle(edges.begin(), edges.end(), rng);
    return edges;
}

Terminals RandomTerminals(std::mt19937_64& rng, std::size_t n, std::size_t count) {
    Terminals all(n);
    std::iota(all.begin(), all.end(), std::uint16_t(1));
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(std::min(count, n));
    return all;
}

void ExpectExact(double r, double q, const mpq_class& exactQ, const char* what) {
    EXPECT_LE(std::abs(r - mpq_class(1 - exactQ).get_d()), 1e-12) << what;
    EXPECT_LE(reltest::Off(q, exactQ), 1e-12) << what << ": Q " << q << " exact " << exactQ.get_d();
}

TEST(KTerminal, RandomGraphsAgreeWithTheExactSum) {
    std::mt19937_64 rng(2612);
    for (int round = 0; round < 250; ++round) {
        std::size_t n = 0;
        const std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        const Terminals K = RandomTerminals(rng, n, 3 + rng() % 3);
        const auto D = std::uint16_t(1 + rng() % n);
        SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n << " D " << D);
        const mpq_class exactQ = reltest::ExactFailure(n, edges, K, D);
        for (EdgeOrder order : {EdgeOrder::Auto, EdgeOrder::Input}) {
            FactoringOptions options;
            options.edgeOrder = order;
            const QueryResult result = RunQuery(G, K, D, options);
            ExpectExact(result.reliability, result.unreliability, exactQ, "query");
        }
    }
}

// Both engines on their own, over the edges in any order and for a range of bounds at once,
// against the exact sums: the planner picks one of them by the number of terminals.
TEST(KTerminal, BothEnginesGiveEveryBoundsExactValue) {
    std::mt19937_64 rng(44);
    int compared = 0;
    for (int round = 0; round < 120; ++round) {
        std::size_t n = 0;
        const std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        const Terminals K = RandomTerminals(rng, n, 3 + rng() % n);
        // Every pair joined when every edge works, and the largest distance between two.
        std::uint32_t farthest = 0;
        for (std::uint16_t a : K)
            for (std::uint16_t b : K) farthest = std::max(farthest, BreadthFirst(G, a).distance[b]);
        if (farthest == SearchTree::Unreached) continue;
        std::vector<diagram::Edge> seq = diagram::InputOrder(G);
        if (round % 2) std::shuffle(seq.begin(), seq.end(), rng);
        const auto lo = std::uint16_t(farthest + rng() % 2);
        const auto hi = std::uint16_t(lo + rng() % 3);
        FactoringStats stats;
        const TerminalSpread frontier = DistanceFrontierSpread(seq, n, K, lo, hi, {}, stats);
        const TerminalSpread pairs = PairDiagramSpread(seq, n, K, lo, hi, {}, stats);
        for (const TerminalSpread* spread : {&frontier, &pairs}) {
            ASSERT_EQ(spread->within.size(), std::size_t(hi - lo) + 1);
            for (std::uint16_t d = lo; d <= hi; ++d) {
                SCOPED_TRACE(::testing::Message() << "round " << round << " d " << d
                                                  << (spread == &pairs ? " pairs" : " frontier"));
                ExpectExact(spread->within[d - lo], spread->beyond[d - lo],
                            reltest::ExactFailure(n, edges, K, d), "engine");
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 60);
}

// Edges of a piece without terminals come first, then the terminals' own (found by fuzzing: the
// search took the empty frontier after the first piece for the end and counted it a success).
TEST(KTerminal, EnginesSkipAPieceWithoutTerminals) {
    const std::vector<Edge> edges{{4, 1, 0.9}, {3, 2, 1e-300}, {5, 6, 0.5}, {2, 5, 0.5}};
    const Graph G = reltest::MakeGraph(6, edges);
    const std::vector<diagram::Edge> seq = diagram::InputOrder(G);
    ASSERT_EQ(seq.front().u, 1); // the piece 1-4 first
    for (const Terminals& K : {Terminals{2, 3}, Terminals{2, 3, 5}, Terminals{2, 6, 5}}) {
        FactoringStats stats;
        for (const TerminalSpread& spread : {DistanceFrontierSpread(seq, 6, K, 2, 4, {}, stats),
                                             PairDiagramSpread(seq, 6, K, 2, 4, {}, stats)})
            for (std::uint16_t d = 2; d <= 4; ++d)
                ExpectExact(spread.within[d - 2], spread.beyond[d - 2],
                            reltest::ExactFailure(6, edges, K, d), "a piece without terminals");
    }
}

// The Petersen graph, every vertex a terminal, diameter 2: by default the planner takes the
// pairs' diagrams for its ten terminals, and the frontier search once the threshold is ten.
TEST(KTerminal, PetersenGraphAllTerminal) {
    std::vector<Edge> edges;
    for (std::uint16_t i = 0; i < 5; ++i) {
        edges.push_back({std::uint16_t(1 + i), std::uint16_t(1 + (i + 1) % 5), 0.9});
        edges.push_back({std::uint16_t(1 + i), std::uint16_t(6 + i), 0.8});
        edges.push_back({std::uint16_t(6 + i), std::uint16_t(6 + (i + 2) % 5), 0.7});
    }
    const Graph G = reltest::MakeGraph(10, edges);
    ASSERT_LT(AllVertices(G).size(), FactoringOptions{}.frontierSearchTerminals);
    for (const bool frontier : {false, true}) {
        FactoringOptions options;
        if (frontier) options.frontierSearchTerminals = AllVertices(G).size();
        for (std::uint16_t D : {1, 2, 3, 4}) {
            SCOPED_TRACE(::testing::Message() << "D " << D << (frontier ? " frontier" : " pairs"));
            const QueryResult result = RunQuery(G, AllVertices(G), D, options);
            // One engine's work and not the other's (beyond D = 1, where 1 and 3 are too far
            // apart for any).
            EXPECT_EQ(result.stats.terminalRuns, frontier && D >= 2 ? 1u : 0u);
            EXPECT_EQ(result.stats.states > 0, D >= 2);
            EXPECT_EQ(result.stats.nodes > 0, !frontier && D >= 2);
            ExpectExact(result.reliability, result.unreliability,
                        reltest::ExactFailure(10, edges, AllVertices(G), D), "Petersen");
        }
    }
}

// The frontier search on ladders of five rungs with a chord, whose terminals come onto the
// frontier one after the other: several terminals not yet met lie at different distances behind
// it, some as far as others from every frontier vertex, and bounds run from below the largest
// distance to beyond it. Against the exact sums, for every bound.
TEST(KTerminal, FrontierSearchWithTerminalsMetLateGivesEveryBoundsExactValue) {
    std::mt19937_64 rng(3031);
    for (int round = 0; round < 40; ++round) {
        auto reliability = [&] {
            return rng() % 4 == 0 ? reltest::CornerReliability(rng)
                                  : 0.05 + 0.9 * double(rng() % 1000) / 1000;
        };
        std::vector<Edge> edges;
        for (std::uint16_t r = 1; r <= 5; ++r) {
            edges.push_back({r, std::uint16_t(r + 5), reliability()});
            if (r < 5) {
                edges.push_back({r, std::uint16_t(r + 1), reliability()});
                edges.push_back({std::uint16_t(r + 5), std::uint16_t(r + 6), reliability()});
            }
        }
        const auto a = std::uint16_t(1 + rng() % 10), b = std::uint16_t(1 + rng() % 10);
        if (a != b && std::abs(a - b) != 1 && std::abs(a - b) != 5)
            edges.push_back({a, b, reliability()});
        const Graph G = reltest::MakeGraph(10, edges);
        // Every vertex, six of them, or three that the frontier meets last of all.
        Terminals K = round % 4 == 0 ? AllVertices(G) : RandomTerminals(rng, 10, 6);
        if (round % 4 >= 2) K = {std::uint16_t(4 + rng() % 2), 9, 10};
        std::uint32_t farthest = 0;
        for (std::uint16_t x : K)
            for (std::uint16_t y : K) farthest = std::max(farthest, BreadthFirst(G, x).distance[y]);
        std::vector<diagram::Edge> seq = diagram::InputOrder(G);
        if (round % 8 >= 4) std::shuffle(seq.begin(), seq.end(), rng);
        const auto lo = std::uint16_t(std::max<int>(1, int(farthest) - int(rng() % 3)));
        const auto hi = std::uint16_t(farthest + rng() % 3);
        FactoringStats stats;
        const TerminalSpread spread = DistanceFrontierSpread(seq, 10, K, lo, hi, {}, stats);
        ASSERT_EQ(spread.within.size(), std::size_t(hi - lo) + 1);
        for (std::uint16_t d = lo; d <= hi; ++d) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " d " << d);
            ExpectExact(spread.within[d - lo], spread.beyond[d - lo],
                        reltest::ExactFailure(10, edges, K, d), "frontier search");
        }
    }
}

TEST(KTerminal, AllTerminalAgreesWithTheExactSum) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 60; ++round) {
        std::size_t n = 0;
        const std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        const Terminals K = AllVertices(G);
        ASSERT_EQ(K.size(), n);
        const auto D = std::uint16_t(1 + rng() % n);
        const QueryResult result = RunQuery(G, K, D);
        ExpectExact(result.reliability, result.unreliability, reltest::ExactFailure(n, edges, K, D),
                    "all-terminal");
    }
}

// Two triangles sharing vertex 3 and a bridge 5-6: terminals on both sides of the cut vertex,
// the cut vertex itself among them.
TEST(KTerminal, TerminalsAcrossCutVertices) {
    const std::vector<Edge> edges{{1, 2, 0.9},  {2, 3, 0.8},  {1, 3, 0.7}, {3, 4, 0.6},
                                  {4, 5, 0.95}, {3, 5, 0.85}, {5, 6, 0.75}};
    const Graph G = reltest::MakeGraph(6, edges);
    for (const Terminals& K :
         {Terminals{1, 3, 6}, Terminals{2, 4, 6}, Terminals{1, 2, 4, 5, 6}, Terminals{3, 5, 6}})
        for (std::uint16_t D = 1; D <= 6; ++D) {
            SCOPED_TRACE(::testing::Message() << "D " << D << " first " << K[0]);
            const QueryResult result = RunQuery(G, K, D);
            ExpectExact(result.reliability, result.unreliability,
                        reltest::ExactFailure(6, edges, K, D), "cut vertex");
        }
}

TEST(KTerminal, SomePairBeyondTheBoundGivesZero) {
    const Graph G = reltest::PathGraph(6, 0.9);
    // 1 and 6 are five edges apart.
    for (std::uint16_t D : {1, 2, 4}) {
        const QueryResult result = RunQuery(G, {1, 3, 6}, D);
        EXPECT_EQ(result.reliability, 0.0);
        EXPECT_EQ(result.unreliability, 1.0);
    }
    EXPECT_FALSE(PlanTerminals(G, {1, 3, 6}, 0, 4).joined);
    // A terminal in another component, or outside the graph.
    const Graph split = reltest::MakeGraph(5, {{1, 2, 0.9}, {2, 3, 0.9}, {4, 5, 0.9}});
    EXPECT_EQ(RunQuery(split, {1, 2, 4}, 9).reliability, 0.0);
    EXPECT_EQ(RunQuery(split, {1, 2, 9}, 9).reliability, 0.0);
    EXPECT_EQ(RunQuery(split, Terminals{}, 9).reliability, 0.0);
    // On the path every edge must work once all six are terminals within D = 5.
    const QueryResult all = RunQuery(G, AllVertices(G), 5);
    EXPECT_NEAR(all.reliability, std::pow(0.9, 5), 1e-15);
}

TEST(KTerminal, TwoTerminalsAreTheTwoTerminalQueryToTheLastBit) {
    std::mt19937_64 rng(31);
    for (int round = 0; round < 80; ++round) {
        std::size_t n = 0;
        const std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        const auto s = std::uint16_t(1 + rng() % n), t = std::uint16_t(1 + rng() % n);
        const auto D = std::uint16_t(rng() % (n + 1));
        for (EdgeOrder order : {EdgeOrder::Auto, EdgeOrder::Input}) {
            FactoringOptions options;
            options.edgeOrder = order;
            const QueryResult two = RunQuery(G, s, t, D, options);
            // Repeated terminals count once.
            for (const Terminals& K : {Terminals{s, t}, Terminals{s, t, s}, Terminals{s, s, t}}) {
                const QueryResult many = RunQuery(G, K, D, options);
                EXPECT_EQ(many.reliability, two.reliability);
                EXPECT_EQ(many.unreliability, two.unreliability);
                EXPECT_EQ(many.chainBlocks, two.chainBlocks);
            }
            const Profile a = ReliabilityProfile(G, s, t, std::nullopt, options);
            const Profile b = ReliabilityProfile(G, Terminals{s, t}, std::nullopt, options);
            EXPECT_EQ(a.values, b.values);
            EXPECT_EQ(a.failures, b.failures);
            EXPECT_EQ(a.from, b.from);
        }
    }
    // One terminal: the empty path.
    const Graph G = reltest::DefaultGraph();
    EXPECT_EQ(RunQuery(G, {4, 4}, 0).reliability, 1.0);
    EXPECT_EQ(RunQuery(G, {4}, 3).unreliability, 0.0);
}

TEST(KTerminal, LargeBoundIsTheClassicalKTerminalReliability) {
    std::mt19937_64 rng(99);
    for (int round = 0; round < 60; ++round) {
        std::size_t n = 0;
        std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        const Terminals K = RandomTerminals(rng, n, 3 + rng() % 2);
        const mpq_class classical = ExactClassical(n, edges, K);
        for (std::uint16_t D : {std::uint16_t(n - 1), std::uint16_t(n + 3), NoBound}) {
            const QueryResult result = RunQuery(G, K, D);
            EXPECT_LE(std::abs(result.reliability - classical.get_d()), 1e-12)
                << "round " << round << " D " << D;
            EXPECT_LE(reltest::Off(result.unreliability, 1 - classical), 1e-12);
        }
    }
}

// The classical engine for several terminals on its own, under both orders, against the exact
// sum: random graphs with reliabilities from the corners and two to all of their vertices as
// terminals (some given twice). The input order's states are the graph's as it is; the chosen
// order merges chains and parallel edges around the terminals first. A single bound no path can
// exceed goes to it through the planner; a range of bounds does not.
TEST(KTerminal, ClassicalEngineAgreesWithTheExactSum) {
    std::mt19937_64 rng(1718);
    int classical = 0;
    for (int round = 0; round < 250; ++round) {
        std::size_t n = 0;
        const std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        Terminals K = RandomTerminals(rng, n, 2 + rng() % n);
        if (rng() % 4 == 0) K.push_back(K[0]);
        SCOPED_TRACE(::testing::Message() << "round " << round << " n " << n << " k " << K.size());
        const mpq_class exact = ExactClassical(n, edges, K);
        Chance byOrder[2];
        for (EdgeOrder order : {EdgeOrder::Input, EdgeOrder::Auto}) {
            FactoringStats stats;
            const Chance value = ClassicalTerminalsReliab(G, K, {.edgeOrder = order}, stats);
            EXPECT_LE(std::abs(value.r - exact.get_d()), 1e-12);
            EXPECT_LE(reltest::Off(value.q, 1 - exact), 1e-12);
            byOrder[order == EdgeOrder::Auto] = value;
        }
        EXPECT_LE(std::abs(byOrder[1].r - byOrder[0].r), 1e-13 * byOrder[0].r);
        EXPECT_LE(std::abs(byOrder[1].q - byOrder[0].q), 1e-13 * byOrder[0].q);

        const auto D = std::uint16_t(n - 1);
        if (!ClassicalEngineSuits(G, K, D)) continue; // a terminal on no route: nothing to search
        FactoringStats single, range;
        const PlannedValues one = PlanTerminals(G, K, D, D, {}, &single);
        const PlannedValues many = PlanTerminals(G, K, 1, D, {}, &range);
        if (!one.joined) continue;
        // Two distinct terminals are the two-terminal query, whose planner has engines of its own
        // for graphs this small.
        if (std::set<std::uint16_t>(K.begin(), K.end()).size() > 2) {
            ++classical;
            EXPECT_GT(single.classicalBlocks, 0u);
            EXPECT_EQ(range.classicalBlocks, 0u);
        }
        EXPECT_LE(std::abs(one.values[0] - exact.get_d()), 1e-12);
        EXPECT_LE(std::abs(many.values.back() - one.values[0]), 1e-12);
    }
    EXPECT_GT(classical, 60);
}

// Terminals the certain edges settle: joined into one vertex by links that always work (R = 1,
// Q = 0 exactly), or one cut off by links that always fail (R = 0, Q = 1 exactly) while the rest
// stay uncertain.
TEST(KTerminal, ClassicalEngineTerminalsSettledByCertainLinks) {
    // The square 1-2-3-4 with the chord 2-4, and 5 hanging on 4.
    const auto square = [](double side, double chord, double hang) {
        return reltest::MakeGraph(
            5,
            {{1, 2, side}, {2, 3, side}, {3, 4, side}, {4, 1, side}, {2, 4, chord}, {4, 5, hang}});
    };
    for (EdgeOrder order : {EdgeOrder::Input, EdgeOrder::Auto}) {
        FactoringStats stats;
        const Chance joined =
            ClassicalTerminalsReliab(square(1.0, 0.5, 1.0), {1, 3, 5}, {.edgeOrder = order}, stats);
        EXPECT_EQ(joined.r, 1.0);
        EXPECT_EQ(joined.q, 0.0);
        const Chance cut =
            ClassicalTerminalsReliab(square(0.5, 0.5, 0.0), {1, 3, 5}, {.edgeOrder = order}, stats);
        EXPECT_EQ(cut.r, 0.0);
        EXPECT_EQ(cut.q, 1.0);
        const Chance one =
            ClassicalTerminalsReliab(square(0.5, 0.5, 0.5), {3, 3}, {.edgeOrder = order}, stats);
        EXPECT_EQ(one.r, 1.0);
        EXPECT_EQ(one.q, 0.0);
    }
}

TEST(KTerminal, AnotherTerminalNeverRaisesTheValue) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 120; ++round) {
        std::size_t n = 0;
        const std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        Terminals K = RandomTerminals(rng, n, n);
        const auto D = std::uint16_t(1 + rng() % n);
        double previous = 1.0, previousQ = 0.0;
        for (std::size_t size = 1; size <= K.size(); ++size) {
            const QueryResult result = RunQuery(G, Terminals(K.begin(), K.begin() + size), D);
            EXPECT_LE(result.reliability, previous * (1 + 1e-13)) << "round " << round;
            EXPECT_GE(result.unreliability, previousQ * (1 - 1e-13)) << "round " << round;
            previous = result.reliability;
            previousQ = result.unreliability;
        }
    }
}

TEST(KTerminal, ProfileHoldsEachBoundsValue) {
    std::mt19937_64 rng(17);
    for (int round = 0; round < 40; ++round) {
        std::size_t n = 0;
        const std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        const Terminals K = RandomTerminals(rng, n, 3);
        const Profile profile = ReliabilityProfile(G, K);
        for (std::uint16_t D = 0; D <= n; ++D) {
            const mpq_class exactQ = reltest::ExactFailure(n, edges, K, D);
            ExpectExact(profile.at(D), profile.failureAt(D), exactQ, "profile");
        }
        if (!profile.joined) continue;
        // The value at the bound where nothing changes any more is the classical one.
        EXPECT_LE(std::abs(profile.values.back() - ExactClassical(n, edges, K).get_d()), 1e-12);
    }
}

TEST(KTerminal, PolynomialCountsTheWorkingSets) {
    std::mt19937_64 rng(23);
    for (int round = 0; round < 40; ++round) {
        std::size_t n = 0;
        std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        const Terminals K = RandomTerminals(rng, n, 3 + rng() % 2);
        const auto D = std::uint16_t(1 + rng() % n);
        const Polynomial poly = ReliabilityPolynomial(G, K, D);
        // Count by hand: every edge set of the (simple) graph, by size.
        const std::size_t m = edges.size();
        std::vector<long> counts(m + 1, 0);
        for (std::uint64_t mask = 0; mask < (std::uint64_t(1) << m); ++mask)
            if (reltest::AllJoined(n, edges, mask, K, D)) ++counts[std::popcount(mask)];
        ASSERT_EQ(poly.edges, m);
        ASSERT_EQ(poly.counts.size(), m + 1);
        for (std::size_t k = 0; k <= m; ++k)
            EXPECT_EQ(poly.counts[k], std::to_string(counts[k])) << "round " << round << " k " << k;
    }
}

// Birnbaum importance R(p_e = 1) - R(p_e = 0), from the exact sums with the edge made perfect
// and broken; criticality and gain follow from it.
TEST(KTerminal, ImportanceIsTheDerivativeOfTheExactSum) {
    std::mt19937_64 rng(61);
    for (int round = 0; round < 50; ++round) {
        std::size_t n = 0;
        const std::vector<Edge> edges = RandomGraph(rng, n);
        const Graph G = reltest::MakeGraph(n, edges);
        const Terminals K = RandomTerminals(rng, n, 3 + rng() % 3);
        const auto D = std::uint16_t(2 + rng() % n);
        const ImportanceResult result = LinkImportance(G, K, D);
        const mpq_class Q = reltest::ExactFailure(n, edges, K, D);
        ExpectExact(result.reliability, result.unreliability, Q, "importance value");
        for (const EdgeImportance& e : result.edges) {
            std::vector<Edge> perfect = edges, broken = edges;
            for (auto* list : {&perfect, &broken})
                for (Edge& x : *list)
                    if (std::minmax(x.u, x.v) == std::minmax(e.u, e.v)) {
                        x.p = list == &perfect ? 1.0 : 0.0;
                        x.q = list == &perfect ? 0.0 : 1.0;
                    }
            const mpq_class birnbaum =
                reltest::ExactFailure(n, broken, K, D) - reltest::ExactFailure(n, perfect, K, D);
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << " edge " << e.u << "-" << e.v);
            EXPECT_LE(std::abs(e.birnbaum - birnbaum.get_d()), 1e-12);
            EXPECT_LE(std::abs(e.gain - mpq_class(mpq_class(e.q) * birnbaum).get_d()), 1e-12);
        }
    }
    // Two terminals: the two-terminal importance itself.
    const Graph grid = reltest::GridGraph(3, 3, 0.9);
    const ImportanceResult two = LinkImportance(grid, 1, 9, 5),
                           listed = LinkImportance(grid, {1, 9, 1}, 5);
    ASSERT_EQ(two.edges.size(), listed.edges.size());
    for (std::size_t e = 0; e < two.edges.size(); ++e)
        EXPECT_EQ(two.edges[e].birnbaum, listed.edges[e].birnbaum);
    EXPECT_THROW(LinkImportance(grid, {1, 9, 10}, 5), std::invalid_argument);
}

TEST(KTerminal, MemoryBudgetAndStop) {
    const Graph G = reltest::GridGraph(5, 5, 0.9);
    const Terminals K{1, 5, 21, 25, 13};
    FactoringOptions small;
    small.memoryBytes = 64 << 10;
    EXPECT_THROW(RunQuery(G, K, 12, small), MemoryLimitExceeded);
    std::stop_source source;
    source.request_stop();
    FactoringOptions stopped;
    stopped.stop = source.get_token();
    EXPECT_THROW(RunQuery(G, K, 12, stopped), CalculationCancelled);
    // And with room and time it finishes: corners of a grid at twice the side need 8 of their
    // 40 edges in the right places at least.
    const QueryResult result = RunQuery(G, K, 12);
    EXPECT_GT(result.reliability, 0.0);
    EXPECT_LT(result.reliability, RunQuery(G, 1, 25, 12).reliability);
}

} // namespace
