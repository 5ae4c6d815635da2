// The unreliability Q = 1 - R, summed by every engine on its own: against exact rational sums
// over all edge states, down to failure probabilities of 1e-300.
#include "exact.h"
#include "reliability/BlockEngine.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/ReliabilityPolynomial.h"
#include "reliability/ReliabilityProfile.h"
#include "support.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace rel;
using reltest::Edge;
using reltest::ExactFailure;
using reltest::Link;
using reltest::Off;

struct Engine {
    const char* name;
    Method method;
    EdgeOrder order;
};
const Engine Engines[] = {{"plain", Method::Plain, EdgeOrder::Input},
                          {"factoring", Method::Factoring, EdgeOrder::Input},
                          {"diagram-input", Method::Diagram, EdgeOrder::Input},
                          {"diagram-auto", Method::Diagram, EdgeOrder::Auto}};

FactoringOptions OptionsOf(const Engine& engine) {
    FactoringOptions options;
    options.method = engine.method;
    options.edgeOrder = engine.order;
    options.tinyGraphEdges = 0; // the diagram engine even on the smallest block
    return options;
}

struct Fixture {
    std::string name;
    std::size_t n;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    std::uint16_t s, t, D;
};

// A bridge between two squares (three blocks), a 3x3 grid, the window's graph and K6 (dense:
// the layer engine's kind of block).
std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    out.push_back({"squares-and-bridge",
                   8,
                   {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {3, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 5}},
                   1,
                   7,
                   5});
    Fixture grid{"grid3x3", 9, {}, 1, 9, 4};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const auto id = std::uint16_t(3 * r + c + 1);
            if (c < 2) grid.pairs.push_back({id, std::uint16_t(id + 1)});
            if (r < 2) grid.pairs.push_back({id, std::uint16_t(id + 3)});
        }
    out.push_back(grid);
    out.push_back({"window-default", 5, {{1, 4}, {1, 5}, {2, 4}, {3, 4}, {4, 5}}, 1, 4, 4});
    Fixture k6{"K6", 6, {}, 1, 6, 2};
    for (std::uint16_t u = 1; u <= 6; ++u)
        for (std::uint16_t v = u + 1; v <= 6; ++v) k6.pairs.push_back({u, v});
    out.push_back(k6);
    return out;
}

// Every engine's Q within 1e-12 of the exact sum, for one q on every edge: ordinary, highly
// reliable, 1e-8 (which 1 - p could not give) and 1e-15.
TEST(Unreliability, EveryEngineMatchesTheExactSumForCommonFailureProbabilities) {
    for (const Fixture& fx : Fixtures())
        for (double q : {0.1, 1e-4, 1e-8, 1e-15}) {
            std::vector<Edge> edges;
            for (auto [u, v] : fx.pairs) edges.push_back(Link(u, v, q));
            const Graph g = GraphFromEdges(fx.n, edges);
            const mpq_class exact = ExactFailure(fx.n, edges, fx.s, fx.t, fx.D);
            for (const Engine& engine : Engines) {
                const QueryResult r = RunQuery(g, fx.s, fx.t, fx.D, OptionsOf(engine));
                EXPECT_LE(Off(r.unreliability, exact), 1e-12)
                    << fx.name << " q=" << q << " " << engine.name << ": " << r.unreliability
                    << " against " << exact.get_d();
                EXPECT_NEAR(r.reliability + r.unreliability, 1.0, 1e-15);
            }
        }
}

// Per-edge failure probabilities from every corner: 0 and 1 (certain links), 1e-300 (p rounds
// to 1, yet the link can fail), ordinary values; Q down to the smallest normal doubles.
TEST(Unreliability, PerEdgeFailureProbabilitiesDownToTheUnderflow) {
    std::mt19937_64 rng(23);
    const double corners[] = {0.0, 1.0, 1e-300, 1e-150, 1e-30, 1e-8, 0.3, 0.5, 0.97};
    for (int round = 0; round < 40; ++round)
        for (const Fixture& fx : Fixtures()) {
            std::vector<Edge> edges;
            for (auto [u, v] : fx.pairs) edges.push_back(Link(u, v, corners[rng() % 9]));
            const Graph g = GraphFromEdges(fx.n, edges);
            const mpq_class exact = ExactFailure(fx.n, edges, fx.s, fx.t, fx.D);
            for (const Engine& engine : Engines) {
                const QueryResult r = RunQuery(g, fx.s, fx.t, fx.D, OptionsOf(engine));
                if (exact > 1e-300)
                    EXPECT_LE(Off(r.unreliability, exact), 1e-12)
                        << fx.name << " round " << round << " " << engine.name;
                else // below the normal range only the absolute size is kept
                    EXPECT_LE(std::fabs(r.unreliability - exact.get_d()), 1e-300);
            }
        }
}

// The layer engine on a dense graph, every budget: Q(w) = P(the distance exceeds w).
TEST(Unreliability, LayerEngineGivesEveryBudgetsFailure) {
    std::vector<Edge> edges;
    const double qs[] = {1e-8, 1e-300, 0.2, 1e-3, 0.5};
    std::size_t i = 0;
    for (std::uint16_t u = 1; u <= 7; ++u)
        for (std::uint16_t v = u + 1; v <= 7; ++v)
            if ((u + v) % 5 != 0) edges.push_back(Link(u, v, qs[i++ % 5]));
    const Graph g = GraphFromEdges(7, edges);
    ASSERT_TRUE(LayerEngineSuits(g));
    FactoringStats stats;
    EXPECT_EQ(LayerReliab(g, 1, 7, 0, 0, {}, stats).failureAt(0), 1.0);
    // From budget 0, where no layer is built at all and everything fails.
    const BudgetValues values = LayerReliab(g, 1, 7, 0, 6, {}, stats);
    for (std::uint32_t w = 0; w <= 6; ++w) {
        const mpq_class exact = ExactFailure(7, edges, 1, 7, w);
        EXPECT_LE(Off(values.failureAt(w), exact), 1e-12) << "w=" << w;
    }
}

// The profile carries Q at every bound, through a chain of blocks.
TEST(Unreliability, ProfileCarriesTheFailureAtEveryBound) {
    std::vector<Edge> edges;
    for (const Edge& e : reltest::ChainOfFourCycles(3, 0.0))
        edges.push_back(Link(e.u, e.v, e.u % 2 ? 1e-9 : 1e-3));
    const Graph g = GraphFromEdges(10, edges);
    for (const Engine& engine : Engines) {
        const Profile profile = ReliabilityProfile(g, 1, 10, std::nullopt, OptionsOf(engine));
        ASSERT_EQ(profile.failures.size(), profile.values.size());
        for (std::uint32_t d = 0; d <= profile.constantFrom + 1u; ++d) {
            const mpq_class exact = ExactFailure(10, edges, 1, 10, d);
            EXPECT_LE(Off(profile.failureAt(d), exact), 1e-12) << engine.name << " d=" << d;
        }
    }
}

// Where s = t nothing can fail; where t is out of reach nothing can work.
TEST(Unreliability, TrivialQueries) {
    const Graph g = GraphFromEdges(3, {Link(1, 2, 1e-8)});
    EXPECT_EQ(RunQuery(g, 1, 1, 3).unreliability, 0.0);
    EXPECT_EQ(RunQuery(g, 1, 3, 3).unreliability, 1.0);
    EXPECT_EQ(RunQuery(g, 1, 2, 0).unreliability, 1.0);
    EXPECT_EQ(RunQuery(g, 1, 2, 1).unreliability, 1e-8);
}

// The dodecahedron (30 edges) at D = 7 between opposite vertices: the polynomial's exact counts
// give Q exactly as a rational; the engines and the polynomial's own evaluation agree with it.
// At q = 1e-8, R rounds to 1 while Q is about 2e-24.
TEST(Unreliability, DodecahedronAgainstThePolynomialsExactCounts) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    for (std::uint16_t i = 0; i < 5; ++i) {
        pairs.push_back({std::uint16_t(1 + i), std::uint16_t(1 + (i + 1) % 5)});
        pairs.push_back({std::uint16_t(1 + i), std::uint16_t(6 + 2 * i)});
        pairs.push_back({std::uint16_t(16 + i), std::uint16_t(16 + (i + 1) % 5)});
        pairs.push_back({std::uint16_t(16 + i), std::uint16_t(7 + 2 * i)});
    }
    for (std::uint16_t i = 0; i < 10; ++i)
        pairs.push_back({std::uint16_t(6 + i), std::uint16_t(6 + (i + 1) % 10)});
    std::vector<Edge> plain;
    for (auto [u, v] : pairs) plain.push_back({u, v, 0.5});
    const Polynomial poly = ReliabilityPolynomial(GraphFromEdges(20, plain), 1, 20, 7);
    for (double q : {0.1, 1e-4, 1e-8, 1e-15}) {
        const mpq_class Q(q), P = 1 - Q;
        mpq_class exact = 0, binomial = 1;
        for (std::size_t k = 0; k <= poly.edges; ++k) {
            mpq_class term = binomial - mpq_class(poly.counts[k]);
            for (std::size_t i = 0; i < k; ++i) term *= P;
            for (std::size_t i = k; i < poly.edges; ++i) term *= Q;
            exact += term;
            binomial = binomial * mpq_class(poly.edges - k) / mpq_class(k + 1);
        }
        EXPECT_LE(Off(poly.Failure(q), exact), 1e-15) << q;
        std::vector<Edge> edges;
        for (auto [u, v] : pairs) edges.push_back(Link(u, v, q));
        const Graph g = GraphFromEdges(20, edges);
        for (const Engine& engine : Engines) {
            if (engine.method == Method::Plain) continue; // 2^30 leaves
            const QueryResult r = RunQuery(g, 1, 20, 7, OptionsOf(engine));
            EXPECT_LE(Off(r.unreliability, exact), 1e-12) << q << " " << engine.name;
        }
        if (q == 1e-8) {
            EXPECT_EQ(RunQuery(g, 1, 20, 7).reliability, 1.0);
            EXPECT_NEAR(exact.get_d(), 2e-24, 1e-26);
        }
    }
}

} // namespace

namespace {

// A graph's failure probabilities follow the conventions of its reliabilities, and add up with
// them to 1 within the rounding of two doubles.
TEST(Unreliability, ConventionsOfTheFailureProbabilities) {
    const Graph good = rel::GraphFromEdges(3, {Link(1, 2, 1e-8), Link(2, 3, 0.25)});
    ASSERT_EQ(good.Q.size(), good.FO.size());
    EXPECT_EQ(ConventionError(good), std::nullopt);
    struct Case {
        const char* name;
        void (*spoil)(Graph&);
        const char* message;
    };
    const Case cases[] = {
        {"short", [](Graph& g) { g.Q.pop_back(); },
         "there are 3 failure probabilities for 4 FO entries"},
        {"negative", [](Graph& g) { g.Q[0] = g.Q[1] = -0.5; },
         "the failure probability -0.5 (edge 1-2) is outside [0, 1]"},
        {"one-sided", [](Graph& g) { g.Q[0] = 2e-8; },
         "the edge 1-2 has failure probability 2e-08 at vertex 1 but 1e-08 at vertex 2"},
        {"not-adding-up",
         [](Graph& g) {
             for (auto& q : g.Q) q = 0.5;
         },
         "the edge 1-2 has reliability 0.99999999 and failure probability 0.5, which do not "
         "add up to 1"},
    };
    for (const Case& c : cases) {
        Graph g = good;
        c.spoil(g);
        EXPECT_EQ(ConventionError(g).value_or("accepted"), c.message) << c.name;
    }
}

} // namespace
