// Link importance from one pass over the diagram: against exact rational sums with the edge set
// to work and to fail, and against two separate calculations.
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/Importance.h"

#include "exact.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace rel;
using reltest::Edge;
using reltest::ExactFailure;
using reltest::Link;
using reltest::Off;

// The exact Birnbaum importance of edge k: Q with the edge failed less Q with it working.
mpq_class ExactBirnbaum(std::size_t n, std::vector<Edge> edges, std::size_t k, std::uint16_t s,
                        std::uint16_t t, std::uint16_t D) {
    edges[k] = Link(edges[k].u, edges[k].v, 1.0);
    const mpq_class failed = ExactFailure(n, edges, s, t, D);
    edges[k] = Link(edges[k].u, edges[k].v, 0.0);
    return failed - ExactFailure(n, edges, s, t, D);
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

} // namespace
