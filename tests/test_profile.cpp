// The reliability at every bound in one pass, against one calculation per bound and the brute
// force.
#include "exact.h"
#include "graph/CheckedEdges.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/KTerminal.h"
#include "reliability/ReliabilityPolynomial.h"
#include "reliability/ReliabilityProfile.h"
#include "support.h"

#include <gtest/gtest.h>

#include <bit>

using namespace rel;

namespace {

// A random graph with cut vertices: a few random blocks strung between 1 and the last vertex,
// with a pendant edge here and there.
std::vector<reltest::Edge> ChainedEdges(std::mt19937_64& rng, std::size_t& n) {
    std::vector<reltest::Edge> edges;
    std::uint16_t left = 1;
    n = 1;
    const int blocks = 1 + int(rng() % 3);
    for (int b = 0; b < blocks; ++b) {
        const std::size_t size = 2 + rng() % 3; // new vertices in this block
        const auto inner = reltest::RandomEdges(rng, size + 1, 0.7, b % 2 == 1, 7);
        // Vertex 1 of the small graph is `left`, vertex k > 1 is n + k - 1.
        auto name = [&](std::uint16_t v) { return v == 1 ? left : std::uint16_t(n + v - 1); };
        for (const auto& e : inner) edges.push_back({name(e.u), name(e.v), e.p});
        edges.push_back({left, std::uint16_t(n + size), 0.6}); // keeps the block connected
        n += size;
        left = std::uint16_t(n);
        if (rng() % 2) {
            ++n;
            edges.push_back({left, std::uint16_t(n), 0.5}); // a pendant edge off the chain
        }
    }
    // Drop repeated pairs.
    std::vector<reltest::Edge> unique;
    for (const auto& e : edges) {
        bool seen = e.u == e.v;
        for (const auto& f : unique)
            seen = seen || (std::min(e.u, e.v) == std::min(f.u, f.v) &&
                            std::max(e.u, e.v) == std::max(f.u, f.v));
        if (!seen) unique.push_back(e);
    }
    return unique;
}

TEST(ReliabilityProfile, EqualsOneCalculationPerBound) {
    std::mt19937_64 rng(1512);
    const FactoringOptions input{.edgeOrder = EdgeOrder::Input};
    for (int trial = 0; trial < 180; ++trial) {
        std::size_t n = 0;
        // Every third graph (on top of the 120 others) a chain of dense blocks with corner
        // reliabilities, 1e-300 among them, which the layer engine takes.
        const auto edges = trial % 3 == 2 ? reltest::DenseChain(rng, 1 + rng() % 2, 6, 8, n)
                           : trial % 2
                               ? ChainedEdges(rng, n)
                               : reltest::RandomEdges(rng, n = 3 + rng() % 5, 0.6, true, 10);
        const Graph g = reltest::MakeGraph(n, edges);
        const auto s = std::uint16_t(1), t = std::uint16_t(trial % 2 ? n - rng() % 2 : n);
        for (const auto& options : {input, FactoringOptions{}}) {
            const Profile profile = ReliabilityProfile(g, s, t, std::nullopt, options);
            if (!profile.joined) {
                EXPECT_EQ(CalcDiamConstrReliab(g, s, t, std::uint16_t(n), options), 0.0);
                continue;
            }
            ASSERT_EQ(profile.values.size(), std::size_t(profile.constantFrom - profile.from + 1));
            for (std::uint32_t d = 0; d <= n + 1; ++d) {
                const double single = CalcDiamConstrReliab(g, s, t, std::uint16_t(d), options);
                const double brute =
                    edges.size() <= 14 ? reltest::BruteForce(n, edges, s, t, d) : single;
                ASSERT_NEAR(profile.at(d), brute, 1e-12) << trial << " d " << d;
                if (options.edgeOrder == EdgeOrder::Input)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(profile.at(d)),
                              std::bit_cast<std::uint64_t>(single))
                        << trial << " d " << d;
                else
                    ASSERT_NEAR(profile.at(d), single, 1e-13 * single) << trial << " d " << d;
            }
        }
    }
}

TEST(ReliabilityProfile, DefaultGraphByHand) {
    // From 1 to 2: the path 1-4-2 (p^2 = 0.25 at D = 2), then 1-5-4-2 as well (0.3125 from D = 3).
    const Profile p = ReliabilityProfile(reltest::DefaultGraph(), 1, 2);
    EXPECT_TRUE(p.joined);
    EXPECT_EQ(p.from, 2);
    EXPECT_EQ(p.constantFrom, 3);
    EXPECT_EQ(p.values, (std::vector<double>{0.25, 0.3125}));
    EXPECT_EQ(p.at(1), 0.0);
    EXPECT_EQ(p.at(100), 0.3125);
    // Dmax cuts the table; the last bound stands for the rest of the range.
    const Profile cut = ReliabilityProfile(reltest::DefaultGraph(), 1, 2, 2);
    EXPECT_EQ(cut.values, (std::vector<double>{0.25}));
    EXPECT_EQ(cut.constantFrom, 2);
    // Below the distance nothing is joined; s = t is sure; a terminal outside the graph is not.
    EXPECT_FALSE(ReliabilityProfile(reltest::DefaultGraph(), 1, 2, 1).joined);
    const Profile same = ReliabilityProfile(reltest::DefaultGraph(), 3, 3);
    EXPECT_EQ(same.values, (std::vector<double>{1.0}));
    EXPECT_FALSE(ReliabilityProfile(reltest::DefaultGraph(), 1, 9).joined);
}

TEST(ReliabilityProfile, LongChainOfBridgesIsOneValue) {
    const Graph g = reltest::PathGraph(3000, 0.999);
    const Profile p = ReliabilityProfile(g, 1, 3000);
    EXPECT_EQ(p.from, 2999);
    EXPECT_EQ(p.constantFrom, 2999);
    ASSERT_EQ(p.values.size(), 1u);
    EXPECT_NEAR(p.values[0], std::pow(0.999, 2999), 1e-12);
}

TEST(ReliabilityProfile, HonoursTheMemoryBudget) {
    const Graph g = reltest::GridGraph(6, 6, 0.9);
    FactoringOptions options;
    options.memoryBytes = std::size_t(1) << 20;
    EXPECT_THROW(ReliabilityProfile(g, 1, 36, std::nullopt, options), MemoryLimitExceeded);
}

} // namespace

namespace {

// N_k by brute force: the edge sets of size k that join s and t within D.
std::vector<std::uint64_t> CountByBruteForce(std::size_t n, std::vector<reltest::Edge> edges,
                                             std::uint16_t s, std::uint16_t t, std::uint32_t D) {
    std::vector<std::uint64_t> counts(edges.size() + 1, 0);
    for (auto& e : edges) e.p = 1.0;
    for (std::uint32_t mask = 0; mask < (1u << edges.size()); ++mask) {
        std::vector<reltest::Edge> working;
        for (std::size_t e = 0; e < edges.size(); ++e)
            if (mask >> e & 1) working.push_back(edges[e]);
        // With every chosen edge sure, the brute force is 1 exactly when they join s and t.
        if (reltest::BruteForce(n, working, s, t, D) == 1.0) ++counts[working.size()];
    }
    return counts;
}

TEST(ReliabilityPolynomial, CountsMatchTheBruteForceAndGiveTheReliability) {
    std::mt19937_64 rng(4242);
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t n = 3 + rng() % 4;
        const auto edges = reltest::RandomEdges(rng, n, 0.7, trial % 3 == 0, 10);
        const Graph g = reltest::MakeGraph(n, edges);
        const auto t = std::uint16_t(2 + rng() % (n - 1));
        const auto D = std::uint16_t(rng() % n);
        const Polynomial poly = ReliabilityPolynomial(g, 1, t, D);
        ASSERT_EQ(poly.edges, edges.size());
        const auto expected = CountByBruteForce(n, edges, 1, t, D);
        ASSERT_EQ(poly.counts.size(), expected.size());
        std::uint64_t binomial = 1;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(poly.counts[k], std::to_string(expected[k])) << trial << " k " << k;
            EXPECT_LE(std::stoull(poly.counts[k]), binomial);
            binomial = binomial * (edges.size() - k) / (k + 1);
        }
        // The polynomial at p is the calculation with every edge at p.
        for (double p : {0.0, 0.3, 0.9, 1.0}) {
            Graph same = g;
            std::fill(same.P.begin(), same.P.end(), p);
            EXPECT_NEAR(poly.Value(p), CalcDiamConstrReliab(same, 1, t, D), 1e-12) << p;
        }
        EXPECT_EQ(poly.Value(0.0), 0.0);
        EXPECT_EQ(poly.Value(1.0), expected.back() == 1 ? 1.0 : 0.0);
    }
}

// The polynomial's value is its exact sum rounded to the nearest double, not cut toward zero:
// every edge set joins s to itself (1 exactly), two edges in series give p * p as the
// processor rounds it, and one edge gives p.
TEST(ReliabilityPolynomial, ValuesAreRoundedToTheNearestDouble) {
    const Graph path = reltest::MakeGraph(3, {{1, 2, 0.5}, {2, 3, 0.5}});
    const Polynomial itself = ReliabilityPolynomial(path, 1, 1, 2);
    const Polynomial series = ReliabilityPolynomial(path, 1, 3, 2);
    const Polynomial single = ReliabilityPolynomial(path, 1, 2, 1);
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 200; ++i) {
        const double p = i == 0 ? 0.9 : unit(rng);
        EXPECT_EQ(itself.Value(p), 1.0) << p;
        EXPECT_EQ(series.Value(p), p * p) << p;
        EXPECT_EQ(single.Value(p), p) << p;
    }
}

// Edges that stand for several parallel links: the counts are of working links, by brute force
// over every state of every link (an edge works when one of its links does), with two terminals
// and with three; the polynomial at p is the calculation with each edge at 1 - (1 - p)^links.
TEST(ReliabilityPolynomial, CountsParallelLinksOneByOne) {
    std::mt19937_64 rng(808);
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = 3 + rng() % 4;
        const auto edges = reltest::RandomEdges(rng, n, 0.7, false, 7);
        if (edges.empty()) continue;
        const Graph g = reltest::MakeGraph(n, edges);
        std::vector<std::uint32_t> perEdge; // 1..3 links, 13 at most in all
        std::size_t total = 0;
        for (std::size_t e = 0; e < edges.size(); ++e) {
            perEdge.push_back(std::uint32_t(1 + rng() % 3));
            if (total + perEdge.back() + (edges.size() - e - 1) > 13) perEdge.back() = 1;
            total += perEdge.back();
        }
        std::vector<std::uint32_t> links(g.FO.size());
        for (std::size_t x = 1; x < g.KAO.size(); ++x)
            for (std::uint32_t j = g.KAO[x - 1]; j < g.KAO[x]; ++j)
                for (std::size_t e = 0; e < edges.size(); ++e)
                    if ((edges[e].u == x && edges[e].v == g.FO[j]) ||
                        (edges[e].v == x && edges[e].u == g.FO[j]))
                        links[j] = perEdge[e];
        const auto t = std::uint16_t(2 + rng() % (n - 1));
        const auto D = std::uint16_t(1 + rng() % n);
        std::vector<std::uint16_t> three{1, t};
        if (n > 3) three.push_back(t == n ? std::uint16_t(2) : std::uint16_t(n));
        for (const auto& K : {std::vector<std::uint16_t>{1, t}, three}) {
            std::vector<std::uint64_t> want(total + 1, 0);
            for (std::uint32_t state = 0; state < (1u << total); ++state) {
                std::uint64_t working = 0;
                std::size_t bit = 0;
                for (std::size_t e = 0; e < edges.size(); ++e)
                    for (std::uint32_t l = 0; l < perEdge[e]; ++l, ++bit)
                        if (state >> bit & 1) working |= std::uint64_t(1) << e;
                if (reltest::AllJoined(n, edges, working, K, D)) ++want[std::popcount(state)];
            }
            const Polynomial poly = K.size() == 2 ? ReliabilityPolynomial(g, 1, t, D, {}, links)
                                                  : ReliabilityPolynomial(g, K, D, {}, links);
            ASSERT_EQ(poly.edges, total);
            ASSERT_EQ(poly.counts.size(), total + 1);
            for (std::size_t k = 0; k <= total; ++k)
                EXPECT_EQ(poly.counts[k], std::to_string(want[k]))
                    << trial << " terminals " << K.size() << " k " << k;
            for (double p : {0.1, 0.5, 0.9}) {
                Graph merged = g;
                for (std::size_t j = 0; j < merged.FO.size(); ++j)
                    merged.P[j] = ParallelLinks(p, 1 - p, links[j]).p;
                EXPECT_NEAR(poly.Value(p), RunQuery(merged, K, D).reliability, 1e-12) << p;
            }
        }
    }
}

// Link counts that do not describe the graph are refused.
TEST(ReliabilityPolynomial, RefusesLinkCountsThatDoNotFit) {
    const Graph g = reltest::MakeGraph(3, {{1, 2, 0.5}, {2, 3, 0.5}});
    std::vector<std::uint32_t> links(g.FO.size(), 2);
    EXPECT_EQ(ReliabilityPolynomial(g, 1, 3, 2, {}, links).counts,
              (std::vector<std::string>{"0", "0", "4", "4", "1"})); // (2 x + x^2)^2
    EXPECT_THROW(ReliabilityPolynomial(g, 1, 3, 2, {}, {2, 2}), std::invalid_argument);
    links[0] = 0;
    EXPECT_THROW(ReliabilityPolynomial(g, 1, 3, 2, {}, links), std::invalid_argument);
    links[0] = 3; // one end says 3, the other 2
    EXPECT_THROW(ReliabilityPolynomial(g, 1, 3, 2, {}, links), std::invalid_argument);
    EXPECT_THROW(ReliabilityPolynomial(g, {1, 2, 3}, 2, {}, links), std::invalid_argument);
    // No more links than a graph may have edges: the rows would outgrow any memory.
    links.assign(g.FO.size(), 40); // ((1 + x)^40 - 1)^2
    const Polynomial many = ReliabilityPolynomial(g, 1, 3, 2, {}, links);
    ASSERT_EQ(many.counts.size(), 81u);
    EXPECT_EQ(many.counts[2], "1600");
    EXPECT_EQ(many.counts[40],
              "107507208733336176461618"); // sum of C(40, j) C(40, 40 - j), j = 1..39
    EXPECT_EQ(many.counts[80], "1");
    links.assign(g.FO.size(), std::uint32_t(MaxFOEntries / 4 + 1));
    EXPECT_THROW(ReliabilityPolynomial(g, 1, 3, 2, {}, links), std::invalid_argument);
}

TEST(ReliabilityPolynomial, GridCounts) {
    // Corner to corner of a 6 x 6 grid (60 edges) within 10 edges: no set of 9 edges, exactly
    // the C(10, 5) = 252 shortest paths among the sets of 10, and the whole edge set.
    const Polynomial small = ReliabilityPolynomial(reltest::GridGraph(6, 6, 0.5), 1, 36, 10);
    ASSERT_EQ(small.counts.size(), 61u);
    EXPECT_EQ(small.counts[9], "0");
    EXPECT_EQ(small.counts[10], "252");
    EXPECT_EQ(small.counts[60], "1");
    EXPECT_NEAR(small.Value(0.9), CalcDiamConstrReliab(reltest::GridGraph(6, 6, 0.9), 1, 36, 10),
                1e-12);
    // A 7 x 7 grid has 84 edges: the middle counts pass 2^64.
    const Polynomial large = ReliabilityPolynomial(reltest::GridGraph(7, 7, 0.5), 1, 49, 12);
    ASSERT_EQ(large.counts.size(), 85u);
    EXPECT_EQ(large.counts[12], "924"); // C(12, 6) shortest paths
    EXPECT_GT(large.counts[50].size(), 20u);
    EXPECT_NEAR(large.Value(0.8), CalcDiamConstrReliab(reltest::GridGraph(7, 7, 0.8), 1, 49, 12),
                1e-12);
}

} // namespace
