// Link importance from one pass over the diagram: against exact rational sums with the edge set
// to work and to fail, and against two separate calculations.
#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphOperations.h"
#include "reliability/ClassicalEngine.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/Importance.h"
#include "reliability/KTerminal.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/Pieces.h"

#include "exact.h"
#include "support.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace rel;
using reltest::Edge;
using reltest::ExactFailure;
using reltest::Link;
using reltest::Off;

mpq_class ExactBirnbaum(std::size_t n, const std::vector<Edge>& edges, std::size_t k,
                        std::uint16_t s, std::uint16_t t, std::uint16_t D) {
    return reltest::ExactBirnbaum(n, edges, k, {s, t}, D);
}

struct Fixture {
    std::string name;
    std::size_t n;
    std::vector<Edge> edges;
    std::uint16_t s, t, D;
};

// A bridge between two squares with a pendant edge (on no s-t path), a 3x3 grid with a certain
// edge and a dead one, K5 with one tiny failure probability.
std::vector<Fixture> Fixtures(double q) {
    std::vector<Fixture> out;
    out.push_back({"squares",
                   9,
                   {Link(1, 2, q), Link(2, 3, q), Link(3, 4, q), Link(4, 1, q), Link(3, 5, q),
                    Link(5, 6, q), Link(6, 7, q), Link(7, 8, q), Link(8, 5, q), Link(8, 9, q)},
                   1,
                   7,
                   5});
    Fixture grid{"grid", 9, {}, 1, 9, 5};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const auto id = std::uint16_t(3 * r + c + 1);
            if (c < 2) grid.edges.push_back(Link(id, std::uint16_t(id + 1), q));
            if (r < 2) grid.edges.push_back(Link(id, std::uint16_t(id + 3), q));
        }
    grid.edges[2] = Link(grid.edges[2].u, grid.edges[2].v, 0.0); // certain
    grid.edges[5] = Link(grid.edges[5].u, grid.edges[5].v, 1.0); // dead
    out.push_back(grid);
    Fixture k5{"K5", 5, {}, 1, 5, 2};
    for (std::uint16_t u = 1; u <= 5; ++u)
        for (std::uint16_t v = u + 1; v <= 5; ++v) k5.edges.push_back(Link(u, v, q));
    k5.edges[3] = Link(k5.edges[3].u, k5.edges[3].v, 1e-300);
    out.push_back(k5);
    return out;
}

TEST(LinkImportance, MatchesTheExactSumsForEveryEdge) {
    for (double q : {0.3, 1e-4, 1e-9})
        for (const Fixture& fx : Fixtures(q))
            for (EdgeOrder order : {EdgeOrder::Auto, EdgeOrder::Input}) {
                SCOPED_TRACE(fx.name + " q=" + std::to_string(q));
                FactoringOptions options;
                options.edgeOrder = order;
                const Graph g = GraphFromEdges(fx.n, fx.edges);
                const ImportanceResult result = LinkImportance(g, fx.s, fx.t, fx.D, options);
                const mpq_class Q = ExactFailure(fx.n, fx.edges, fx.s, fx.t, fx.D);
                EXPECT_LE(Off(result.unreliability, Q), 1e-12);
                ASSERT_EQ(result.edges.size(), fx.edges.size());
                for (const EdgeImportance& e : result.edges) {
                    std::size_t k = 0;
                    while (std::min(fx.edges[k].u, fx.edges[k].v) != e.u ||
                           std::max(fx.edges[k].u, fx.edges[k].v) != e.v)
                        ++k;
                    const mpq_class birnbaum = ExactBirnbaum(fx.n, fx.edges, k, fx.s, fx.t, fx.D);
                    if (birnbaum == 0) {
                        EXPECT_EQ(e.birnbaum, 0.0) << e.u << "-" << e.v;
                        EXPECT_EQ(e.criticality, 0.0);
                        continue;
                    }
                    EXPECT_LE(Off(e.birnbaum, birnbaum), 1e-12) << e.u << "-" << e.v;
                    const mpq_class q_e(FailureOf(fx.edges[k]));
                    EXPECT_LE(Off(e.gain, birnbaum * q_e), 1e-12) << e.u << "-" << e.v;
                    // Criticality divides by Q: only where Q is a normal double.
                    if (q_e > 0 && Q > 1e-290) {
                        EXPECT_LE(Off(e.criticality, birnbaum * q_e / Q), 1e-12)
                            << e.u << "-" << e.v;
                    }
                }
            }
}

// The pendant edge 8-9 lies on no s-t path: exactly 0. Two separate calculations with the edge
// set to work and to fail give the same Birnbaum importance, from their unreliabilities.
TEST(LinkImportance, AgreesWithTwoSeparateCalculations) {
    const Fixture fx = Fixtures(1e-3)[0];
    const Graph g = GraphFromEdges(fx.n, fx.edges);
    const ImportanceResult result = LinkImportance(g, fx.s, fx.t, fx.D);
    for (const EdgeImportance& e : result.edges) {
        std::vector<Edge> works = fx.edges, fails = fx.edges;
        for (std::size_t k = 0; k < works.size(); ++k)
            if (std::min(works[k].u, works[k].v) == e.u &&
                std::max(works[k].u, works[k].v) == e.v) {
                works[k] = Link(e.u, e.v, 0.0);
                fails[k] = Link(e.u, e.v, 1.0);
            }
        const double separate =
            RunQuery(GraphFromEdges(fx.n, fails), fx.s, fx.t, fx.D).unreliability -
            RunQuery(GraphFromEdges(fx.n, works), fx.s, fx.t, fx.D).unreliability;
        EXPECT_NEAR(e.birnbaum, separate, 1e-15 + 1e-12 * separate) << e.u << "-" << e.v;
        if (e.u == 8 && e.v == 9) {
            EXPECT_EQ(e.birnbaum, 0.0);
        }
    }
    // s = t, and t out of reach: nothing matters.
    for (const auto& [s, t, D] : {std::tuple{1, 1, 3}, std::tuple{1, 7, 2}}) {
        const ImportanceResult none =
            LinkImportance(g, std::uint16_t(s), std::uint16_t(t), std::uint16_t(D));
        for (const EdgeImportance& e : none.edges) EXPECT_EQ(e.birnbaum, 0.0);
    }
}

// A large importance calculation moves to another order as a calculation does: generated graphs
// whose closure passes the look at 200 000 splits at D = 8, one of 30 vertices and 60 edges
// (seed 2), which takes a searched order of a seventh of the splits, one of 35 and 65 (seed 2),
// which takes another of the first choice's orders. Every measure as in the engine's order, the
// edges' sources moved with them.
TEST(LinkImportance, AnotherOrderKeepsEveryMeasure) {
    for (const auto& [n, m] : {std::pair{30, 60}, std::pair{35, 65}}) {
        Graph generated;
        GenerateNMGraph(std::uint16_t(n), std::uint16_t(m), generated, 2);
        std::vector<WeightedEdge> links = GraphEdges(generated);
        for (std::size_t e = 0; e < links.size(); ++e) links[e].p = e % 7 == 3 ? 0.5 : 0.9;
        const Graph g = GraphFromEdges(std::size_t(n), links);
        FactoringOptions moved, kept;
        moved.conditionAfterSplits = kept.conditionAfterSplits = 200'000;
        kept.orderSearchSteps = 0;
        const auto t = std::uint16_t(n);
        const ImportanceResult a = LinkImportance(g, 1, t, 8, moved);
        const ImportanceResult b = LinkImportance(g, 1, t, 8, kept);
        EXPECT_NEAR(a.reliability, b.reliability, 1e-13 * b.reliability);
        EXPECT_NEAR(a.unreliability, b.unreliability, 1e-13 * b.unreliability);
        ASSERT_EQ(a.edges.size(), b.edges.size());
        // Each measure is exact to a few roundings of the values at its nodes (1e-16 of them), so a
        // criticality, the Birnbaum importance times q / Q, to that times q / Q.
        int counted = 0;
        for (std::size_t i = 0; i < a.edges.size(); ++i) {
            const EdgeImportance &x = a.edges[i], &y = b.edges[i];
            EXPECT_EQ(x.u, y.u);
            EXPECT_EQ(x.v, y.v);
            EXPECT_NEAR(x.birnbaum, y.birnbaum, 1e-12 * y.birnbaum + 1e-15) << i;
            EXPECT_NEAR(x.criticality, y.criticality,
                        1e-12 * y.criticality + 1e-15 * y.q / b.unreliability)
                << i;
            counted += y.birnbaum > 1e-6;
        }
        EXPECT_GE(counted, 20) << n;
    }
}

// Random graphs with corner reliabilities (0, 1, 1e-300, the largest double below 1) and chains
// of dense blocks: every measure of every edge within 1e-12 of the exact sums, R and Q too.
// Absolute here: the sums take a link of p = 1e-300 as one that never works.
TEST(LinkImportance, RandomGraphsMatchTheExactSums) {
    std::mt19937_64 rng(29);
    for (int trial = 0; trial < 40; ++trial) {
        std::size_t n = 0;
        std::vector<Edge> edges;
        std::uint16_t s = 1, t = 1;
        if (trial % 2 == 0) {
            edges = reltest::DenseChain(rng, 1 + rng() % 2, 5, 9, n);
            t = std::uint16_t(n);
        } else {
            n = 4 + rng() % 4;
            edges = reltest::RandomEdges(rng, n, 0.5, true, 11);
            for (Edge& e : edges)
                if (rng() % 3 == 0) e.p = reltest::CornerReliability(rng);
            s = std::uint16_t(1 + rng() % n);
            t = std::uint16_t(1 + rng() % n);
        }
        const auto D = std::uint16_t(rng() % (n + 1));
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " n " << n << " D " << D);
        const Graph g = GraphFromEdges(n, edges);
        const mpq_class Q = ExactFailure(n, edges, s, t, D);
        for (EdgeOrder order : {EdgeOrder::Auto, EdgeOrder::Input}) {
            FactoringOptions options;
            options.edgeOrder = order;
            const ImportanceResult result = LinkImportance(g, s, t, D, options);
            EXPECT_NEAR(result.unreliability, Q.get_d(), 1e-12);
            EXPECT_NEAR(result.reliability, mpq_class(1 - Q).get_d(), 1e-12);
            ASSERT_EQ(result.edges.size(), edges.size());
            for (const EdgeImportance& e : result.edges) {
                std::size_t k = 0;
                while (std::minmax(edges[k].u, edges[k].v) != std::minmax(e.u, e.v)) ++k;
                const mpq_class birnbaum = ExactBirnbaum(n, edges, k, s, t, D);
                const mpq_class q_e(FailureOf(edges[k]));
                EXPECT_NEAR(e.birnbaum, birnbaum.get_d(), 1e-12) << e.u << "-" << e.v;
                EXPECT_NEAR(e.gain, mpq_class(birnbaum * q_e).get_d(), 1e-12);
                if (Q > 1e-6) {
                    EXPECT_NEAR(e.criticality, mpq_class(birnbaum * q_e / Q).get_d(), 1e-9)
                        << e.u << "-" << e.v;
                }
            }
        }
    }
}

// Without a bound (and at a bound no s-t path exceeds) the measures come from the classical
// engine's derivatives: against the exact sums on the fixtures (a bridge with a pendant edge, a
// grid with a certain and a dead edge, K5 with a link of 1e-300) and on random graphs whose
// chains and parallel routes the engine draws as single edges, with certain links and links at
// the corners of [0, 1]. The bound none and the bound n - 1 give the same bits, and so does the
// engine called directly.
TEST(LinkImportance, WithoutABoundTheClassicalDerivativesMatchTheExactSums) {
    std::vector<Fixture> cases;
    for (double q : {0.3, 1e-4, 1e-9})
        for (Fixture fx : Fixtures(q)) {
            fx.name += " q=" + std::to_string(q);
            cases.push_back(fx);
        }
    std::mt19937_64 rng(41);
    for (int trial = 0; trial < 24; ++trial) {
        Fixture fx{"random " + std::to_string(trial), 0, {}, 1, 1, 0};
        if (trial % 2 == 0) {
            fx.edges = reltest::DenseChain(rng, 1 + rng() % 3, 4, 8, fx.n);
            fx.t = std::uint16_t(fx.n);
        } else {
            fx.n = 5 + rng() % 5;
            fx.edges = reltest::RandomEdges(rng, fx.n, 0.45, true, 14);
            for (Edge& e : fx.edges)
                if (rng() % 3 == 0) e.p = reltest::CornerReliability(rng);
            fx.s = std::uint16_t(1 + rng() % fx.n);
            fx.t = std::uint16_t(1 + rng() % fx.n);
        }
        cases.push_back(fx);
    }
    for (const Fixture& fx : cases) {
        SCOPED_TRACE(fx.name);
        const Graph g = GraphFromEdges(fx.n, fx.edges);
        const auto all = std::uint16_t(fx.n);
        const mpq_class Q = ExactFailure(fx.n, fx.edges, fx.s, fx.t, all);
        const ImportanceResult result = LinkImportance(g, fx.s, fx.t, NoBound);
        EXPECT_LE(Off(result.unreliability, Q), 1e-12);
        EXPECT_NEAR(result.reliability, mpq_class(1 - Q).get_d(), 1e-12);
        ASSERT_EQ(result.edges.size(), fx.edges.size());
        for (const EdgeImportance& e : result.edges) {
            std::size_t k = 0;
            while (std::minmax(fx.edges[k].u, fx.edges[k].v) != std::minmax(e.u, e.v)) ++k;
            // The pendant edge lies on no s-t path: exactly 0.
            if (fx.name.starts_with("squares") && e.u == 8 && e.v == 9) {
                EXPECT_EQ(e.birnbaum, 0.0);
            }
            const mpq_class birnbaum = ExactBirnbaum(fx.n, fx.edges, k, fx.s, fx.t, all);
            // Exact to the larger of the importance and min(R, Q), as the header says. (The
            // exact sums take a link of p = 1e-300 as never working, whose share the engine
            // keeps: up to 1e-290 apart.)
            const double scale = std::max(birnbaum.get_d(), std::min(Q.get_d(), 1 - Q.get_d()));
            EXPECT_LE(std::abs(e.birnbaum - birnbaum.get_d()), 1e-12 * scale + 1e-290)
                << e.u << "-" << e.v << " exact " << birnbaum.get_d();
        }
        const ImportanceResult atLongest =
            LinkImportance(g, fx.s, fx.t, std::uint16_t(std::max<std::size_t>(fx.n, 2) - 1));
        EXPECT_EQ(atLongest.unreliability, result.unreliability);
        for (std::size_t i = 0; i < result.edges.size(); ++i)
            EXPECT_EQ(atLongest.edges[i].birnbaum, result.edges[i].birnbaum);
        if (fx.s == fx.t) continue;
        FactoringStats stats;
        const std::optional<ClassicalDerivatives> direct =
            ClassicalReliabDerivatives(g, fx.s, fx.t, {}, stats);
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(direct->value.q, result.unreliability);
        for (std::size_t i = 0; i < direct->edges.size(); ++i) {
            const auto [u, v] = std::minmax(direct->edges[i].u, direct->edges[i].v);
            for (const EdgeImportance& e : result.edges) {
                if (e.u == u && e.v == v) {
                    EXPECT_EQ(e.birnbaum, direct->derivative[i]);
                }
            }
        }
    }
}

// The only link between the terminals matters fully: its importance is 1, though the chances of
// reaching its nodes are summed over the branches of links of 0.333, 0.9 and 0.1, whose p and
// q need not add up to 1 to the last bit. No measure leaves [0, 1].
TEST(LinkImportance, EveryMeasureIsAChance) {
    const std::vector<Edge> edges = {{1, 2, 0.9}, {3, 5, 0.1},   {2, 3, 0.9},
                                     {5, 6, 1.0}, {1, 4, 0.333}, {4, 2, 0.333},
                                     {4, 5, 0.5}, {3, 6, 0.0},   {1, 5, 0.0}};
    const Graph g = GraphFromEdges(6, edges);
    for (EdgeOrder order : {EdgeOrder::Auto, EdgeOrder::Input})
        for (std::uint16_t D : {1, 6}) {
            FactoringOptions options;
            options.edgeOrder = order;
            const ImportanceResult result = LinkImportance(g, 5, 6, D, options);
            for (const EdgeImportance& e : result.edges) {
                for (double x : {e.birnbaum, e.criticality, e.gain}) {
                    EXPECT_GE(x, 0.0) << e.u << "-" << e.v;
                    EXPECT_LE(x, 1.0) << e.u << "-" << e.v;
                }
                EXPECT_NEAR(e.birnbaum, e.u == 5 && e.v == 6 ? 1.0 : 0.0, 1e-15);
            }
        }
}

// Links of reliability 1e-300 (failure probability 1 to the last bit) next to ordinary ones.
// Where such a link is the only way on, its importance and that of the links beside it are
// normal doubles that only the working side of the tiny link carries: they come out to full
// relative precision, not as 0. The values are worked out by hand (the exact sums above take
// each link's failure probability as exact, which says a link of p = 1e-300 never works).
TEST(LinkImportance, TinyLinksKeepTheirImportance) {
    constexpr double tiny = 1e-300;
    struct Case {
        std::string name;
        std::vector<Edge> edges;
        std::vector<std::uint16_t> terminals;
        std::uint16_t D;
        std::vector<double> birnbaum; // per edge, in the order of `edges`
    };
    const std::vector<Edge> triangle = {{1, 2, tiny}, {2, 3, tiny}, {1, 3, 0.5}};
    const std::vector<Case> cases = {
        // A path: each link matters as much as the other works.
        {"tiny then even", {{1, 2, tiny}, {2, 3, 0.5}}, {1, 3}, 2, {0.5, tiny}},
        {"even then tiny", {{1, 2, 0.5}, {2, 3, tiny}}, {1, 3}, 2, {tiny, 0.5}},
        // Every pair adjacent: a link matters as much as the other two both work (1-3: 1e-600,
        // which underflows).
        {"triangle, all pairs adjacent", triangle, {1, 2, 3}, 1, {0.5 * tiny, 0.5 * tiny, 0.0}},
        // Any two links join the three: a link matters when exactly one of the others works.
        {"triangle, all pairs within 2", triangle, {1, 2, 3}, 2, {0.5, 0.5, 2 * tiny}},
    };
    for (const Case& c : cases)
        for (EdgeOrder order : {EdgeOrder::Auto, EdgeOrder::Input}) {
            SCOPED_TRACE(c.name);
            FactoringOptions options;
            options.edgeOrder = order;
            const Graph g = GraphFromEdges(3, c.edges);
            const ImportanceResult result =
                c.terminals.size() == 2
                    ? LinkImportance(g, c.terminals[0], c.terminals[1], c.D, options)
                    : LinkImportance(g, c.terminals, c.D, options);
            ASSERT_EQ(result.edges.size(), c.edges.size());
            for (const EdgeImportance& e : result.edges) {
                std::size_t k = 0;
                while (std::minmax(c.edges[k].u, c.edges[k].v) != std::minmax(e.u, e.v)) ++k;
                const double expected = c.birnbaum[k], q = FailureOf(c.edges[k]);
                EXPECT_NEAR(e.birnbaum, expected, 1e-12 * expected + 1e-310) << e.u << "-" << e.v;
                EXPECT_NEAR(e.gain, q * expected, 1e-12 * q * expected + 1e-310)
                    << e.u << "-" << e.v;
            }
        }
}

} // namespace

namespace {

// A bridge 11-1 into a block that holds two pieces, {6, 7, 8} between 3 and 4 and {9, 10}
// between 5 and 2, each crossed in more than one length; enough edges for the automatic order
// to draw the pieces as bundles.
std::vector<Edge> PiecesFixture(double q, bool certain) {
    std::vector<Edge> edges = {Link(11, 1, q), Link(1, 3, q),  Link(4, 2, q), Link(1, 5, q),
                               Link(3, 6, q),  Link(3, 7, q),  Link(6, 7, q), Link(6, 8, q),
                               Link(7, 8, q),  Link(8, 4, q),  Link(6, 4, q), Link(5, 9, q),
                               Link(9, 10, q), Link(10, 2, q), Link(9, 2, q)};
    if (certain) {
        edges[6] = Link(6, 7, 1.0); // never works
        edges[9] = Link(8, 4, 0.0); // always works
    }
    return edges;
}

} // namespace

// The importance of every edge where the engine draws pieces as bundles, along a chain and in a
// single block, against the exact sums. An edge inside a piece gets its importance through the
// weights of the piece's crossing lengths, each a difference of two gains of a shorter crossing:
// at q = 1e-6 and s = 1 the weight of length 3 is 0, from gains of 6.7e-7, and the edge 3-6's
// importance of 2e-12 (Q being 4e-12) keeps 1e-12 of itself only if that 0 comes out exact.
TEST(LinkImportance, PiecesAndChainsMatchTheExactSums) {
    struct Case {
        double q;
        bool certain;
        std::uint16_t s, D;
    };
    for (const Case& c : {Case{0.3, false, 11, 7}, Case{1e-6, false, 11, 7},
                          Case{1e-6, false, 1, 6}, Case{0.2, true, 11, 4}, Case{0.2, true, 1, 6}}) {
        SCOPED_TRACE(::testing::Message() << "q " << c.q << (c.certain ? " with certain edges" : "")
                                          << " s " << c.s << " D " << c.D);
        const std::vector<Edge> edges = PiecesFixture(c.q, c.certain);
        const Graph g = GraphFromEdges(11, edges);
        ASSERT_EQ(rel::diagram::FindPieces(rel::diagram::NearEdges(g, 1, 2, 9), 11, 1, 2).size(),
                  2u);
        const ImportanceResult result = LinkImportance(g, c.s, 2, c.D);
        const mpq_class Q = ExactFailure(11, edges, c.s, 2, c.D);
        EXPECT_LE(Off(result.unreliability, Q), 1e-12);
        for (const EdgeImportance& e : result.edges) {
            std::size_t k = 0;
            while (std::minmax(edges[k].u, edges[k].v) != std::minmax(e.u, e.v)) ++k;
            const mpq_class birnbaum = ExactBirnbaum(11, edges, k, c.s, 2, c.D);
            EXPECT_LE(Off(e.birnbaum, birnbaum), 1e-12) << e.u << "-" << e.v;
            if (birnbaum == 0) {
                EXPECT_EQ(e.birnbaum, 0.0) << e.u << "-" << e.v;
            }
        }
    }
}

// Random graphs of the drawn kind: a ring 1-2-3-4 with its edge 1-2 drawn out into a chain, a
// piece between 2 and 3 and one between 4 and s = 1, some links at the corners of reliability
// (0, 1, 1e-300, the largest double below 1), and a random bound; some drop the ring's 2-3. Every
// edge's importance and the gain within 1e-12 of the exact sums, R and Q too; most trials draw
// their pieces as bundles.
TEST(LinkImportance, RandomDrawnGraphsMatchTheExactSums) {
    std::mt19937_64 rng(4127);
    int drawn = 0;
    for (int trial = 0; trial < 16; ++trial) {
        std::vector<Edge> edges = {
            {1, 5, 0.9}, {5, 2, 0.9}, {3, 4, 0.9}, {4, 1, 0.9}, // the ring, 1-2 drawn out
            {2, 6, 0.9}, {6, 7, 0.9}, {7, 3, 0.9}, {6, 3, 0.9}, {2, 7, 0.9}, // piece 2..3
            {4, 8, 0.9}, {8, 9, 0.9}, {9, 1, 0.9}, {8, 1, 0.9}};             // piece 4..1
        if (rng() % 3 != 0) edges.push_back({2, 3, 0.9});
        for (Edge& e : edges) {
            const auto pick = rng() % 6;
            e.p = pick == 0 ? reltest::CornerReliability(rng)
                            : std::uniform_real_distribution<double>(0.05, 0.95)(rng);
        }
        const std::uint16_t t = rng() % 2 ? 3 : 2;
        const auto D = std::uint16_t(2 + rng() % 7);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " t " << t << " D " << D);
        const Graph g = GraphFromEdges(9, edges);
        // The automatic order draws more than twelve edges.
        const auto near = rel::diagram::NearEdges(g, 1, t, D);
        drawn += near.size() > 12 && !rel::diagram::FindPieces(near, 9, 1, t).empty();
        const ImportanceResult result = LinkImportance(g, 1, t, D);
        const mpq_class Q = ExactFailure(9, edges, 1, t, D);
        EXPECT_NEAR(result.unreliability, Q.get_d(), 1e-12);
        EXPECT_NEAR(result.reliability, mpq_class(1 - Q).get_d(), 1e-12);
        for (const EdgeImportance& e : result.edges) {
            std::size_t k = 0;
            while (std::minmax(edges[k].u, edges[k].v) != std::minmax(e.u, e.v)) ++k;
            const mpq_class birnbaum = ExactBirnbaum(9, edges, k, 1, t, D);
            EXPECT_NEAR(e.birnbaum, birnbaum.get_d(), 1e-12) << e.u << "-" << e.v;
            EXPECT_NEAR(e.gain, mpq_class(birnbaum * mpq_class(FailureOf(edges[k]))).get_d(),
                        1e-12);
        }
    }
    EXPECT_GT(drawn, 8); // the generator reaches the drawn path
}

// With a second thread in every closure from its first split, either thread may evaluate a node;
// every measure comes out with the same bits as on one thread, run after run, on graphs whose
// importance is checked against the exact sums above.
TEST(LinkImportance, TwoThreadsGiveTheSameBits) {
    FactoringOptions one;
    one.threads = 1;
    FactoringOptions two;
    two.threads = 2;
    two.shareAfterSplits = 1;
    struct Case {
        Graph g;
        std::uint16_t s, t, D;
    };
    std::vector<Case> cases;
    for (const Fixture& fx : Fixtures(1e-3))
        cases.push_back({GraphFromEdges(fx.n, fx.edges), fx.s, fx.t, fx.D});
    cases.push_back({GraphFromEdges(11, PiecesFixture(0.3, false)), 11, 2, 7});
    cases.push_back({GraphFromEdges(11, PiecesFixture(0.2, true)), 1, 2, 6});
    for (const Case& c : cases) {
        const ImportanceResult alone = LinkImportance(c.g, c.s, c.t, c.D, one);
        for (int run = 0; run < 5; ++run) {
            const ImportanceResult shared = LinkImportance(c.g, c.s, c.t, c.D, two);
            EXPECT_EQ(shared.reliability, alone.reliability);
            EXPECT_EQ(shared.unreliability, alone.unreliability);
            ASSERT_EQ(shared.edges.size(), alone.edges.size());
            for (std::size_t e = 0; e < alone.edges.size(); ++e) {
                EXPECT_EQ(shared.edges[e].birnbaum, alone.edges[e].birnbaum)
                    << alone.edges[e].u << "-" << alone.edges[e].v;
                EXPECT_EQ(shared.edges[e].criticality, alone.edges[e].criticality);
            }
        }
    }
}
