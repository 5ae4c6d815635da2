// Series and parallel reduction of the bounded-path diagrams' edges: fixtures drawn by hand, and
// on random graphs full of chains, parallel edges and dead ends, the distribution of the s-t
// distance over all edge states before and after, and the engine against the brute force.
#include "exact.h"
#include "reliability/BlockEngine.h"
#include "reliability/KTerminal.h"
#include "reliability/diagram/SeriesChains.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace rel;
using rel::diagram::SeriesParallelReduced;
namespace dg = rel::diagram;

namespace {

dg::Edge E(std::uint16_t u, std::uint16_t v, double p) {
    return {u, v, p, 1.0 - p};
}

struct Drawn {
    const char* name;
    std::size_t n;
    std::uint16_t s, t, bound;
    std::vector<dg::Edge> edges;
    std::vector<dg::Edge> expected; // u < v, in the order of the first edge each stands for
};

RELTEST_NAMED_CASE(Drawn)

class Reduction : public ::testing::TestWithParam<Drawn> {};

TEST_P(Reduction, MatchesTheDrawing) {
    const Drawn& c = GetParam();
    const auto out = SeriesParallelReduced(c.edges, c.n, c.s, c.t, c.bound);
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(std::min(out[i].u, out[i].v), c.expected[i].u) << i;
        EXPECT_EQ(std::max(out[i].u, out[i].v), c.expected[i].v) << i;
        EXPECT_EQ(out[i].length, c.expected[i].length) << i;
        EXPECT_DOUBLE_EQ(out[i].p, c.expected[i].p) << i;
        EXPECT_DOUBLE_EQ(out[i].q, c.expected[i].q) << i;
    }
}

dg::Edge L(std::uint16_t u, std::uint16_t v, std::uint16_t length, double p, double q) {
    return {u, v, p, q, length};
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Reduction,
    ::testing::Values(
        // 1-2-3-4 beside the edge 1-4: one edge of length 3, and the edge of length 1 kept apart.
        Drawn{"chain_beside_edge",
              4,
              1,
              4,
              5,
              {E(1, 2, 0.5), E(2, 3, 0.5), E(3, 4, 0.5), E(1, 4, 0.9)},
              {L(1, 4, 3, 0.125, 0.875), L(1, 4, 1, 0.9, 1.0 - 0.9)}},
        // A chain of four inner vertices numbered out of turn, so that it is folded from the
        // middle out: one edge of length 5.
        Drawn{"chain_folded_from_the_middle",
              6,
              1,
              6,
              8,
              {E(1, 3, 0.5), E(3, 5, 0.5), E(5, 2, 0.5), E(2, 4, 0.5), E(4, 6, 0.5), E(1, 6, 0.9)},
              {L(1, 6, 5, 0.03125, 0.96875), L(1, 6, 1, 0.9, 1.0 - 0.9)}},
        // Two routes of two edges: one edge that works when either route does.
        Drawn{"equal_routes_merge",
              4,
              1,
              4,
              4,
              {E(1, 2, 0.5), E(2, 4, 0.5), E(1, 3, 0.5), E(3, 4, 0.5)},
              {L(1, 4, 2, 0.4375, 0.5625)}},
        // A cycle hanging from vertex 2 lies on no simple 1-5 path.
        Drawn{"hanging_cycle",
              5,
              1,
              5,
              6,
              {E(1, 2, 0.5), E(2, 3, 0.5), E(3, 4, 0.5), E(4, 2, 0.5), E(2, 5, 0.5)},
              {L(1, 5, 2, 0.25, 0.75)}},
        // A pendant path is a dead end.
        Drawn{"pendant_path",
              5,
              1,
              3,
              6,
              {E(1, 2, 0.5), E(2, 4, 0.5), E(4, 5, 0.5), E(2, 3, 0.5)},
              {L(1, 3, 2, 0.25, 0.75)}},
        // A chain longer than the bound goes.
        Drawn{"too_long",
              4,
              1,
              4,
              2,
              {E(1, 2, 0.5), E(2, 3, 0.5), E(3, 4, 0.5), E(1, 4, 0.9)},
              {L(1, 4, 1, 0.9, 1.0 - 0.9)}},
        // The terminals keep their edges whatever their degree; past t the path is a dead end.
        Drawn{
            "terminal_in_a_path", 3, 1, 2, 4, {E(1, 2, 0.5), E(2, 3, 0.5)}, {L(1, 2, 1, 0.5, 0.5)}},
        // Parallel edges merge first, then the chain through 2.
        Drawn{"parallel_then_series",
              3,
              1,
              3,
              4,
              {E(1, 2, 0.5), E(1, 2, 0.5), E(2, 3, 0.5)},
              {L(1, 3, 2, 0.375, 0.625)}},
        // Edges that cannot work or always work pass through their products exactly.
        Drawn{"certain_edges",
              4,
              1,
              4,
              4,
              {E(1, 2, 1.0), E(2, 4, 0.0), E(1, 3, 1.0), E(3, 4, 1.0)},
              {L(1, 4, 2, 1.0, 0.0)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A random graph rich in what the reduction removes: a small skeleton whose edges become chains
// of one to three edges, some doubled (the same length or another), pendant paths and hanging
// triangles, reliabilities from the corners; at most `uncertainCap` edges of ordinary reliability.
std::vector<reltest::Edge> ChainRich(std::mt19937_64& rng, std::size_t& n,
                                     std::size_t uncertainCap) {
    const std::size_t k = 3 + rng() % 4;
    n = k;
    std::vector<reltest::Edge> edges;
    std::size_t uncertain = 0;
    auto add = [&](std::uint16_t u, std::uint16_t v) {
        double p = reltest::CornerReliability(rng);
        if (p != 0.0 && p != 1.0 && ++uncertain > uncertainCap) p = rng() % 2 ? 0.0 : 1.0;
        edges.push_back({u, v, p});
    };
    auto chain = [&](std::uint16_t u, std::uint16_t v, std::size_t length) {
        std::uint16_t at = u;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = std::uint16_t(++n);
            add(at, next);
            at = next;
        }
        add(at, v);
    };
    for (std::uint16_t u = 1; u <= k; ++u)
        for (std::uint16_t v = u + 1; v <= k; ++v) {
            if (v != u + 1 && rng() % 2) continue; // the path 1..k keeps it in one piece
            const std::size_t length = 1 + rng() % 3;
            chain(u, v, length);
            // A second route beside it, of the same length or another (never a second edge u-v:
            // the graphs are simple).
            if (rng() % 4 == 0) chain(u, v, rng() % 2 && length > 1 ? length : 2 + rng() % 2);
        }
    for (int extra = int(rng() % 3); extra > 0; --extra) {
        const auto at = std::uint16_t(1 + rng() % n);
        if (rng() % 2) {
            const auto a = std::uint16_t(++n), b = std::uint16_t(++n);
            add(at, a); // a pendant path of two edges
            add(a, b);
        } else {
            const auto a = std::uint16_t(++n);
            add(at, a);
            chain(a, at, 2); // a triangle hanging from `at`
        }
    }
    std::shuffle(edges.begin(), edges.end(), rng);
    return edges;
}

// The probability of each s-t distance over the edge states (index D + 1: out of reach), with
// each edge's length; only the edges of reliability strictly between 0 and 1 are enumerated.
std::vector<long double> DistanceLaw(std::size_t n, const std::vector<dg::Edge>& edges,
                                     std::uint16_t s, std::uint16_t t, std::uint16_t D) {
    std::vector<const dg::Edge*> uncertain, sure;
    for (const auto& e : edges) {
        if (e.q == 0.0)
            sure.push_back(&e);
        else if (e.p != 0.0)
            uncertain.push_back(&e);
    }
    std::vector<long double> law(std::size_t(D) + 2, 0.0L);
    for (std::uint64_t mask = 0; mask < (std::uint64_t(1) << uncertain.size()); ++mask) {
        long double prob = 1;
        std::vector<const dg::Edge*> up = sure;
        for (std::size_t i = 0; i < uncertain.size(); ++i) {
            if (mask >> i & 1) {
                prob *= uncertain[i]->p;
                up.push_back(uncertain[i]);
            } else {
                prob *= uncertain[i]->q;
            }
        }
        // Bellman-Ford: the graphs are tiny.
        std::vector<std::uint32_t> dist(n + 1, UINT32_MAX);
        dist[s] = 0;
        for (std::size_t round = 0; round < n; ++round)
            for (const dg::Edge* e : up)
                for (auto [a, b] : {std::pair(e->u, e->v), std::pair(e->v, e->u)})
                    if (dist[a] != UINT32_MAX) dist[b] = std::min(dist[b], dist[a] + e->length);
        law[std::min<std::uint32_t>(dist[t], D + 1)] += prob;
    }
    return law;
}

std::vector<dg::Edge> AsDiagramEdges(const std::vector<reltest::Edge>& edges) {
    std::vector<dg::Edge> out;
    for (const auto& e : edges) out.push_back(E(e.u, e.v, e.p));
    return out;
}

// Reduces random graphs rich in chains, at a random bound or for any length, and checks the law
// the reduction keeps: the chance of every distance up to the bound (and so the reliability at
// every budget up to it), or, for any length, the chance that s and t are joined at all; the
// failure probability from the reduced edges' own q to full relative precision; no vertex but s
// and t left with one or two edges; for any length, every edge of length 1 (doubled routes of
// different lengths merge too).
void CheckTheLawIsKept(std::uint64_t seed, bool anyLength) {
    std::mt19937_64 rng(seed);
    int shrunk = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::size_t n = 0;
        const auto edges = AsDiagramEdges(ChainRich(rng, n, 10));
        const std::uint16_t s = 1, t = std::uint16_t(1 + rng() % n);
        if (t == s) continue;
        // No simple path has n edges: for any length, within n is joined at all.
        const auto bound = std::uint16_t(anyLength ? n : 1 + rng() % (n + 1));
        const auto reduced = anyLength ? dg::SeriesParallelReducedAnyLength(edges, n, {s, t})
                                       : SeriesParallelReduced(edges, n, s, t, bound);
        shrunk += reduced.size() < edges.size();
        ASSERT_LE(reduced.size(), edges.size());
        std::vector<std::size_t> degree(n + 1, 0);
        for (const auto& e : reduced) {
            if (anyLength) {
                ASSERT_EQ(e.length, 1u) << "trial " << trial;
            }
            ++degree[e.u];
            ++degree[e.v];
        }
        for (std::uint16_t x = 1; x <= n; ++x) {
            if (x != s && x != t) {
                ASSERT_TRUE(degree[x] == 0 || degree[x] > 2) << "trial " << trial << " x " << x;
            }
        }
        const auto before = DistanceLaw(n, edges, s, t, bound);
        const auto after = DistanceLaw(n, reduced, s, t, bound);
        long double r0 = 0, r1 = 0;
        for (std::uint16_t d = 0; d <= bound; ++d) {
            r0 += before[d];
            r1 += after[d];
            if (!anyLength || d == bound) {
                ASSERT_NEAR(double(r1), double(r0), 1e-14) << "trial " << trial << " d " << d;
            }
        }
        // The failure probability at the bound, exactly from the input's edges, and from the
        // reduced edges' own q to full relative precision.
        std::vector<reltest::Edge> exactEdges;
        for (const auto& e : edges) exactEdges.push_back({e.u, e.v, e.p, e.q});
        const mpq_class exact = reltest::ExactFailure(n, exactEdges, s, t, bound);
        ASSERT_LE(reltest::Off(double(after[bound + 1]), exact), 1e-13) << "trial " << trial;
    }
    EXPECT_GT(shrunk, 200); // the batch really reduces
}

TEST(Reduction, KeepsTheDistanceLawUpToTheBound) {
    CheckTheLawIsKept(1612, false);
}

TEST(Reduction, AnyLengthKeepsTheConnection) {
    CheckTheLawIsKept(1713, true);
}

// What each reduced edge stands for, on chain-rich random graphs: every input edge in at most one
// edge's sources, and each factor the derivative of the edge's p by the input's p. The reduction
// does not look at p, and a reduced p is linear in each input's p, so the derivative is the
// difference of the reduced p with the input edge set to work and to fail; the corner values of
// p (0, 1, 1e-300) come in through the generator. Edges left out stand for nothing.
TEST(Reduction, SourcesCarryEachEdgesDerivative) {
    std::mt19937_64 rng(1814);
    for (int trial = 0; trial < 200; ++trial) {
        std::size_t n = 0;
        auto edges = AsDiagramEdges(ChainRich(rng, n, 10));
        for (auto& e : edges)
            if (rng() % 4 == 0) e = E(e.u, e.v, reltest::CornerReliability(rng));
        const std::uint16_t s = 1, t = std::uint16_t(1 + rng() % n);
        if (t == s) continue;
        const auto bound = std::uint16_t(1 + rng() % (n + 1));
        std::vector<dg::EdgeSources> sources;
        const auto reduced = SeriesParallelReduced(edges, n, s, t, bound, &sources);
        ASSERT_EQ(sources.size(), reduced.size());
        std::vector<int> seen(edges.size(), 0);
        for (std::size_t r = 0; r < reduced.size(); ++r) {
            ASSERT_FALSE(sources[r].empty());
            for (const auto& [input, factor] : sources[r]) {
                ASSERT_LT(input, edges.size());
                ++seen[input];
                auto set = [&](double p) {
                    auto changed = edges;
                    changed[input] = E(edges[input].u, edges[input].v, p);
                    return SeriesParallelReduced(changed, n, s, t, bound)[r].p;
                };
                const double expected = set(1.0) - set(0.0);
                EXPECT_NEAR(factor, expected, 1e-15 + 1e-13 * expected)
                    << "trial " << trial << " edge " << input;
            }
        }
        for (std::size_t i = 0; i < edges.size(); ++i) ASSERT_LE(seen[i], 1) << "trial " << trial;
    }
}

// Edges whose p and q, each rounded on its own, add up to a little more than 1 (q = 1 beside
// p = 1e-300, 0.333 beside 0.667): the merged sums can round past 1, and are held at 1. Without
// lengths the whole reduces to one edge 1-2 whose q is the exact failure.
TEST(Reduction, HoldsProbabilitiesWhenSumsRoundPastOne) {
    const std::vector<dg::Edge> edges = {E(3, 4, 0.5), E(3, 2, 0.9),   E(3, 1, 1e-300),
                                         E(3, 2, 0.1), E(1, 5, 0.333), E(2, 4, 1e-300),
                                         E(4, 2, 0.9)};
    const auto held = [](const std::vector<dg::Edge>& out) {
        for (const auto& e : out)
            EXPECT_TRUE(e.p >= 0.0 && e.p <= 1.0 && e.q >= 0.0 && e.q <= 1.0) << e.p << " " << e.q;
    };
    held(SeriesParallelReduced(edges, 5, 1, 2, 4));
    const auto out = dg::SeriesParallelReducedAnyLength(edges, 5, {1, 2});
    held(out);
    std::vector<reltest::Edge> exactEdges;
    for (const auto& e : edges) exactEdges.push_back({e.u, e.v, e.p, e.q});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_LE(reltest::Off(out[0].q, reltest::ExactFailure(5, exactEdges, 1, 2, 4)), 1e-13);
}

// One query on a chain-rich graph: s = 1 and a t drawn at random that s can reach.
struct Query {
    std::size_t n;
    std::vector<reltest::Edge> edges;
    std::uint16_t s, t, distance;
    Graph g;
};

// Calls check(query) on the queries of `trials` chain-rich graphs where t is not s and can be
// reached, each check within the trace of its trial; counts the queries whose check returns true.
template <typename Check> int ForEachJoinableQuery(std::uint64_t seed, int trials, Check check) {
    std::mt19937_64 rng(seed);
    int counted = 0;
    for (int trial = 0; trial < trials; ++trial) {
        Query x;
        x.edges = ChainRich(rng, x.n, 10);
        x.s = 1;
        x.t = std::uint16_t(1 + rng() % x.n);
        x.g = reltest::MakeGraph(x.n, x.edges);
        const std::uint32_t distance = BreadthFirst(x.g, x.s).distance[x.t];
        if (x.t == x.s || distance == SearchTree::Unreached) continue;
        x.distance = std::uint16_t(distance);
        SCOPED_TRACE("trial " + std::to_string(trial));
        counted += check(x);
    }
    return counted;
}

// The classical engine on those graphs: under its automatic order it merges the chains and the
// parallel routes before the search, and removes the dead ends that failed edges leave (which may
// cut a terminal off); against the brute force, the exact failure, and the input order, which
// searches the graph as it is, within 1e-13.
TEST(ClassicalEngine, ChainsAndParallelRoutesAgreeWithTheBruteForce) {
    const int checked = ForEachJoinableQuery(2718, 200, [](const Query& x) {
        const auto D = std::uint16_t(x.n - 1);
        FactoringStats stats;
        const BudgetValues input =
            ClassicalReliab(x.g, x.s, x.t, D, D, {.edgeOrder = EdgeOrder::Input}, stats);
        const BudgetValues automatic =
            ClassicalReliab(x.g, x.s, x.t, D, D, {.edgeOrder = EdgeOrder::Auto}, stats);
        const double r = automatic.values[0], q = automatic.failures[0];
        EXPECT_NEAR(r, reltest::BruteForce(x.n, x.edges, x.s, x.t, D), 1e-12);
        EXPECT_LE(reltest::Off(q, reltest::ExactFailure(x.n, x.edges, x.s, x.t, D)), 1e-12);
        EXPECT_LE(std::abs(r - input.values[0]), 1e-13 * input.values[0]);
        EXPECT_LE(std::abs(q - input.failures[0]), 1e-13 * input.failures[0]);
        return true;
    });
    EXPECT_GT(checked, 120);
}

// The diagram engine on those graphs, under its automatic order (which reduces the edges): every
// budget against the brute force, the failure probabilities to full relative precision, and the
// longest path.
TEST(DiagramReliab, ChainsAndParallelEdgesAgreeWithTheBruteForce) {
    const FactoringOptions automatic{.tinyGraphEdges = 0};
    const int checked = ForEachJoinableQuery(2026, 120, [&](const Query& x) {
        if (x.edges.size() <= 12) return false;
        const auto lo = x.distance, hi = std::uint16_t(x.n);
        FactoringStats stats;
        const BudgetValues values = DiagramReliab(x.g, x.s, x.t, lo, hi, automatic, stats);
        const std::uint16_t longest = reltest::LongestPath(x.g, x.s, x.t, hi);
        EXPECT_EQ(std::max(values.longest, lo), std::max(longest, lo));
        for (std::uint16_t w = lo; w <= hi; ++w) {
            EXPECT_NEAR(values.at(w), reltest::BruteForce(x.n, x.edges, x.s, x.t, w), 1e-12)
                << "w " << w;
            const mpq_class q = reltest::ExactFailure(x.n, x.edges, x.s, x.t, w);
            EXPECT_LE(reltest::Off(values.failureAt(w), q), 1e-12) << "w " << w;
        }
        return true;
    });
    EXPECT_GT(checked, 60);
}

// `count` different vertices of 1..n (all of them when there are fewer), drawn at random.
std::vector<std::uint16_t> SomeVertices(std::mt19937_64& rng, std::size_t n, std::size_t count) {
    std::vector<std::uint16_t> all(n);
    std::iota(all.begin(), all.end(), std::uint16_t(1));
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(std::min(count, n));
    return all;
}

// Several terminals on those graphs (three to sixteen), some of them inside chains: under the
// automatic order the pairs' diagrams take the chains and parallel edges drawn as one (and a cut
// vertex's sides count the lengths), so every bound from the farthest pair up to past the longest
// path is checked against the exact sums, R to 1e-12 and Q to full relative precision.
TEST(KTerminal, ChainsAndParallelEdgesAgreeWithTheExactSum) {
    std::mt19937_64 rng(3141);
    int checked = 0, drawn = 0;
    for (int trial = 0; trial < 150; ++trial) {
        std::size_t n = 0;
        const std::vector<reltest::Edge> edges = ChainRich(rng, n, 10);
        const Graph g = reltest::MakeGraph(n, edges);
        // Now and then nine to sixteen of them: the pairs' diagrams still, up to the threshold.
        const std::vector<std::uint16_t> K =
            SomeVertices(rng, n, rng() % 3 ? 3 + rng() % 2 : 9 + rng() % 8);
        const auto reduced = dg::ReducedInOrder(AsDiagramEdges(edges), n, K, std::uint16_t(n));
        drawn += reduced.size() < edges.size();
        SCOPED_TRACE("trial " + std::to_string(trial));
        const Profile profile = ReliabilityProfile(g, K, std::uint16_t(n), {});
        if (!profile.joined) continue;
        for (std::uint16_t d = profile.from; d <= n; ++d) {
            const mpq_class q = reltest::ExactFailure(n, edges, K, d);
            EXPECT_NEAR(profile.at(d), mpq_class(1 - q).get_d(), 1e-12) << "d " << d;
            EXPECT_LE(reltest::Off(profile.failureAt(d), q), 1e-12) << "d " << d;
        }
        ++checked;
    }
    EXPECT_GT(checked, 80);
    EXPECT_GT(drawn, 100); // the batch really draws chains
}

// Link importance for several terminals on those graphs: under the automatic order the pairs'
// diagrams take the chains drawn as one edge, and each chain's derivative goes back to its edges
// by the chain rule. Every Birnbaum importance against the exact sums, to 1e-12 relative where
// it is not far below Q (the contract's floor), else to 1e-16 of Q.
TEST(KTerminal, ImportanceOverChainsIsTheDerivativeOfTheExactSum) {
    std::mt19937_64 rng(2718);
    int drawn = 0;
    for (int trial = 0; trial < 60; ++trial) {
        std::size_t n = 0;
        const std::vector<reltest::Edge> edges = ChainRich(rng, n, 8);
        const Graph g = reltest::MakeGraph(n, edges);
        const std::vector<std::uint16_t> K = SomeVertices(rng, n, 3);
        const auto D = std::uint16_t(2 + rng() % n);
        drawn += dg::ReducedInOrder(AsDiagramEdges(edges), n, K, D).size() < edges.size();
        SCOPED_TRACE("trial " + std::to_string(trial));
        const ImportanceResult result = LinkImportance(g, K, D);
        const mpq_class Q = reltest::ExactFailure(n, edges, K, D);
        EXPECT_LE(reltest::Off(result.unreliability, Q), 1e-12);
        for (const EdgeImportance& e : result.edges) {
            std::size_t k = 0;
            while (std::minmax(edges[k].u, edges[k].v) != std::minmax(e.u, e.v)) ++k;
            const mpq_class exact = reltest::ExactBirnbaum(n, edges, k, K, D);
            const double floor = 1e-16 * Q.get_d();
            EXPECT_LE(std::abs(e.birnbaum - exact.get_d()), std::max(1e-12 * exact.get_d(), floor))
                << "edge " << e.u << "-" << e.v;
        }
    }
    EXPECT_GT(drawn, 40);
}

} // namespace
