// The one checked-graph builder from edges: what it refuses and what a refusal leaves, parallel
// links merged by their failure probabilities, the links behind each FO entry, and the readers
// of edge lists, GML and GraphML giving the same graph for the same links.
#include "formats/GraphFiles.h"
#include "graph/CheckedEdges.h"
#include "reliability/PathEnumeration.h"
#include "support.h"
#include "textform/Numbers.h"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>

#include <random>

using namespace rel;

TEST(CheckedEdges, RefusesLoopsRepeatsAndRefusalsChangeNothing) {
    CheckedEdges strict(false);
    EXPECT_EQ(strict.Add(1, 2, 0.5, 10).fault, LinkFault::None);
    EXPECT_EQ(strict.Add(3, 3, 0.5, 11).fault, LinkFault::Loop);
    const LinkOutcome repeat = strict.Add(2, 1, 0.25, 12);
    EXPECT_EQ(repeat.fault, LinkFault::Repeated);
    EXPECT_EQ(strict.Edges()[repeat.edge].tag, 10u); // the first link's own tag
    EXPECT_EQ(strict.Add(2, 3, std::nullopt, 13).fault, LinkFault::None);
    EXPECT_EQ(strict.Parallel(), 0u);
    ASSERT_NE(strict.FirstWithoutP(), nullptr);
    EXPECT_EQ(strict.FirstWithoutP()->tag, 13u);
    std::vector<std::uint32_t> links{7};
    // The refused links left no trace: two edges, vertex 3 from the last one, no links kept.
    EXPECT_EQ(strict.Build(0, 0.75, &links), GraphFromEdges(3, {{1, 2, 0.5}, {2, 3, 0.75}}));
    EXPECT_TRUE(links.empty());
}

TEST(CheckedEdges, MergesParallelLinksByTheirFailures) {
    CheckedEdges merge(true);
    merge.Add(1, 2, 0.5, 1);
    merge.Add(2, 3, 0.1, 2);
    EXPECT_EQ(merge.Add(2, 1, 0.5, 3).fault, LinkFault::Merged);
    EXPECT_EQ(merge.Add(1, 2, 0.5, 4).fault, LinkFault::Merged);
    EXPECT_EQ(merge.Add(3, 4, 0.0, 5).fault, LinkFault::None);
    EXPECT_EQ(merge.Add(4, 3, 1.0, 6).fault, LinkFault::Merged);
    EXPECT_EQ(merge.Parallel(), 3u);
    std::vector<std::uint32_t> links;
    const Graph G = merge.Build(5, 0.0, &links);
    EXPECT_EQ(G.KAO.size(), 6u);                  // vertex 5 is kept, alone
    EXPECT_EQ(G.P[EdgePosition(G, 1, 2)], 0.875); // 1 - 0.5^3
    EXPECT_EQ(G.P[EdgePosition(G, 2, 3)], 0.1);   // one link keeps its p to the bit
    EXPECT_EQ(G.P[EdgePosition(G, 3, 4)], 1.0);   // one link that always works
    ASSERT_EQ(links.size(), G.FO.size());
    for (std::size_t x = 1; x < G.KAO.size(); ++x)
        for (std::uint32_t j = G.KAO[x - 1]; j < G.KAO[x]; ++j) {
            const int pair = int(std::min<std::size_t>(x, G.FO[j])) * 10 +
                             int(std::max<std::size_t>(x, G.FO[j]));
            EXPECT_EQ(links[j], pair == 12 ? 3u : pair == 34 ? 2u : 1u) << pair;
        }
    // Links whose 1 - p rounds to 1 still add up, and merged values above and below one half.
    merge.Add(5, 6, 1e-300, 8);
    merge.Add(6, 5, 3e-300, 9);
    merge.Add(6, 7, 0.25, 10);
    merge.Add(7, 6, 0.5, 11);
    merge.Add(7, 8, 0.3, 12);
    merge.Add(8, 7, 1e-17, 13);
    const Graph H = merge.Build(0, 0.0);
    EXPECT_NEAR(H.P[EdgePosition(H, 5, 6)], 4e-300, 1e-314);
    EXPECT_EQ(FailureOf(H, EdgePosition(H, 5, 6)), 1.0);
    EXPECT_EQ(H.P[EdgePosition(H, 6, 7)], 0.625); // 1 - 0.75 x 0.5
    EXPECT_NEAR(H.P[EdgePosition(H, 7, 8)], 0.3 + 0.7e-17, 1e-16);
    // A link without p makes its merged edge one without p.
    merge.Add(3, 2, std::nullopt, 7);
    ASSERT_NE(merge.FirstWithoutP(), nullptr);
    EXPECT_EQ(merge.FirstWithoutP()->tag, 2u);
}

// k links of one reliability: the edge fails when all k do, 1 - (1 - p)^k, with q^k beside it;
// values by hand, and a link of p = 1e-300 (whose 1 - p is 1) still counted k times.
TEST(CheckedEdges, ParallelLinksOfOneReliability) {
    struct Case {
        double p, q;
        std::uint32_t links;
        double wantP, wantQ;
    };
    const Case cases[] = {
        {0.5, 0.5, 3, 0.875, 0.125},     {0.9, 0.1, 2, 0.99, 0.01},
        {0.999999, 1e-6, 4, 1.0, 1e-24}, {0.25, 0.75, 2, 0.4375, 0.5625},
        {1e-300, 1.0, 2, 2e-300, 1.0},   {1e-300, 1.0, 1000, 1e-297, 1.0},
        {0.0, 1.0, 5, 0.0, 1.0},         {1.0, 0.0, 3, 1.0, 0.0},
        {0.3, 0.7, 1, 0.3, 0.7},
    };
    for (const Case& c : cases) {
        const LinkChances got = ParallelLinks(c.p, c.q, c.links);
        EXPECT_NEAR(got.p, c.wantP, 1e-14 * c.wantP) << c.p << " x " << c.links;
        EXPECT_NEAR(got.q, c.wantQ, 1e-14 * c.wantQ) << c.p << " x " << c.links;
        EXPECT_GE(got.p, 0.0);
        EXPECT_LE(got.p, 1.0);
        EXPECT_NEAR(got.p + got.q, 1.0, 1e-15);
    }
}

// Links of many reliabilities merged into one edge, from a reading of parallel links in a file:
// the edge's p and q are those of 1 - prod(1 - p_i), worked out in long double, and add up to 1
// as closely as the graph's conventions ask (2^-52), which the graph then keeps. Links of 0.052
// and 0.05, as in a file that repeats its lines, missed it before, and so did some of the random
// sets, which also reach links that never work, always work or all but never work.
TEST(CheckedEdges, MergedLinksOfManyReliabilitiesAddUpToOne) {
    std::vector<std::vector<double>> sets = {
        {0.052, 0.052, 0.05, 0.052, 0.052, 0.05},
        {0.052, 0.052, 0.052, 0.052, 0.052, 0.05},
        {0.4, 0.45, 0.2},
        {0.3, 0.3, 0.3, 0.3},
        {1e-300, 0.5},
        {0.9, 0.6, 0.3},
        {1e-17, 0.3, 1e-17},
        {0.0, 0.2, 0.0},
        {1.0, 0.1},
    };
    std::mt19937 random(52);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 20000; ++k) {
        std::vector<double> set(2 + k % 9);
        for (double& p : set) {
            const double x = unit(random);
            p = k % 7 == 0 ? x * 1e-9 : k % 11 == 0 && x < 0.2 ? 0.0 : 0.6 * x;
        }
        sets.push_back(set);
    }
    for (const std::vector<double>& set : sets) {
        CheckedEdges merge(true);
        long double logFails = 0.0L; // from the logs, so that small p keep their digits
        for (std::size_t i = 0; i < set.size(); ++i) {
            merge.Add(1, 2, set[i], i);
            logFails += std::log1p(-static_cast<long double>(set[i]));
        }
        const long double fails = std::exp(logFails), works = -std::expm1(logFails);
        const Graph G = merge.Build(2, 0.0);
        ASSERT_EQ(ConventionError(G), std::nullopt) << set[0] << " x " << set.size();
        const std::size_t j = EdgePosition(G, 1, 2);
        const double p = G.P[j], q = FailureOf(G, j);
        EXPECT_LE(std::fabs(1.0L - p - q), 0x1p-52L) << set[0] << " x " << set.size();
        EXPECT_NEAR(p, double(works), 1e-13 * double(works) + 1e-300);
        EXPECT_NEAR(q, double(fails), 1e-13 * double(fails));
    }
    // The same for links of one reliability, as the window and the Python module merge them.
    for (int k = 0; k < 400; ++k) {
        const double p = k % 5 == 0 ? unit(random) * 1e-12 : 0.5 * unit(random);
        const auto links = std::uint32_t(2 + k % 40);
        const LinkChances got = ParallelLinks(p, 1 - p, links);
        EXPECT_LE(std::fabs(1.0L - got.p - got.q), 0x1p-52L) << p << " x " << links;
    }
}

TEST(CheckedEdges, RefusesTheEdgeBeyondTheLargestGraph) {
    CheckedEdges edges(true);
    std::size_t added = 0;
    for (std::uint16_t u = 1; added < MaxFOEntries / 2; ++u)
        for (std::uint16_t v = std::uint16_t(u + 1); v <= 300 && added < MaxFOEntries / 2; ++v) {
            ASSERT_EQ(edges.Add(u, v, 0.5, added).fault, LinkFault::None);
            ++added;
        }
    EXPECT_EQ(edges.Add(2, 1, 0.5, 0).fault, LinkFault::Merged); // no new edge: still fine
    EXPECT_EQ(edges.Add(1, 301, 0.5, 0).fault, LinkFault::TooMany);
    EXPECT_EQ(edges.Edges().size(), MaxFOEntries / 2);
}

// The same links with parallel ones, as an edge list, GML and GraphML: every reader gives the
// same graph, the same links per entry and the same note; with a default for the lines without p
// as well.
TEST(CheckedEdges, EveryReaderMergesTheSameLinksAlike) {
    std::mt19937_64 rng(22);
    for (int trial = 0; trial < 30; ++trial) {
        const std::size_t n = 3 + rng() % 4;
        std::string edges, gml = "graph [\n",
                           graphml = "<graphml><key id=\"k\" for=\"edge\" "
                                     "attr.name=\"p\"/><graph>\n";
        for (std::size_t v = 1; v <= n; ++v) {
            gml += "node [ id " + std::to_string(v) + " ]\n";
            graphml += "<node id=\"v" + std::to_string(v) + "\"/>\n";
        }
        const std::size_t count = 2 + rng() % 10;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t u = 1 + rng() % n, v = 1 + (u + rng() % (n - 1)) % n;
            // p from the corners too: 0, 1 and a failure probability below any double's ulp at 1.
            const double corners[] = {0.0, 1.0, 1e-300, 0.5, 0.9, 0.123};
            const bool withP = trial % 3 != 0 || rng() % 2;
            const std::string p = FormatShortest(corners[rng() % 6]);
            edges += std::to_string(u) + " " + std::to_string(v) + (withP ? " " + p : "") + "\n";
            gml += "edge [ source " + std::to_string(u) + " target " + std::to_string(v) +
                   (withP ? " p " + p : "") + " ]\n";
            graphml += "<edge source=\"v" + std::to_string(u) + "\" target=\"v" +
                       std::to_string(v) + "\">" +
                       (withP ? "<data key=\"k\">" + p + "</data>" : "") + "</edge>\n";
        }
        gml += "]\n";
        graphml += "</graph></graphml>\n";
        GraphReadOptions options;
        options.mergeParallel = true;
        options.vertices = n;
        options.defaultP = 0.25;
        const GraphFile fromEdges = ReadGraphFile(edges, GraphFormat::EdgeList, "net", options);
        for (const auto& [text, format] :
             {std::pair{gml, GraphFormat::GML}, std::pair{graphml, GraphFormat::GraphML}}) {
            const GraphFile file = ReadGraphFile(text, format, "net", options);
            EXPECT_EQ(file.graph, fromEdges.graph) << trial << "\n" << edges;
            EXPECT_EQ(file.links, fromEdges.links) << trial;
            EXPECT_EQ(file.note, fromEdges.note) << trial;
            EXPECT_EQ(file.perEdge, fromEdges.perEdge) << trial;
        }
    }
}
