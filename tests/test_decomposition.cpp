#include "exact.h"
#include "graph/GraphOperations.h"
#include "reference/ReferenceForms.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numeric>

using namespace rel;
using reltest::DefaultGraph;
using reltest::Edge;

namespace {

// Entry 0 of ChainBlock and MinDist is a filler, so block k runs from ChainVertex[k - 1] to
// ChainVertex[k]. Likewise row k of the table belongs to block k, its columns are the budgets 0 to
// D, and row 0 stays zero.
struct ChainCase {
    const char* name;
    std::uint16_t s, t, D;
    massiv ChainBlock, ChainVertex, MinDist;
    RealMatrix table;
    double result;
};
RELTEST_NAMED_CASE(ChainCase)

class DefaultGraphChain : public testing::TestWithParam<ChainCase> {};

// Exact comparison of doubles works here because every edge has p = 0.5: the sums and products are
// short binary fractions with no rounding. The expected block numbers depend on the order in which
// GetEdgeBlocks numbers the blocks.
TEST_P(DefaultGraphChain, ChainTableAndResult) {
    const auto& c = GetParam();
    const Graph g = DefaultGraph();
    massiv labels;
    GetEdgeBlocks(g, labels);
    const Chain chain = FindChain(g, c.s, c.t, labels);
    EXPECT_EQ(chain.ChainBlock, c.ChainBlock);
    EXPECT_EQ(chain.ChainVertex, c.ChainVertex);
    EXPECT_EQ(chain.MinDist, c.MinDist);
    EXPECT_EQ(DenseBlockReliab(BuildBlockRows(g, chain, labels, c.D), c.D), c.table);
    EXPECT_EQ(CalcDiamConstrReliab(g, c.s, c.t, c.D), c.result);
}

// A row stops at the budget that still leaves the other blocks their shortest crossing, and later
// columns are 0. With D = 4 and one edge needed elsewhere, column 3 is the last one filled; with D
// = 2 it is column 1. The triangle's 0.625 is the direct edge, 0.5, plus the detour when that edge
// fails, 0.5 * 0.25.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultGraphChain,
    testing::Values(
        // Two bridges: 2-4 (block 1) and 4-3 (block 2).
        ChainCase{"s2_t3_D4",
                  2,
                  3,
                  4,
                  {0, 1, 2},
                  {2, 4, 3},
                  {0, 1, 1},
                  {{0, 0, 0, 0, 0}, {0, 0.5, 0.5, 0.5, 0}, {0, 0.5, 0.5, 0.5, 0}},
                  0.25},
        // The bridge 2-4, then the triangle 4-5-1 from 4 to 5: 0.5 * 0.625.
        ChainCase{"s2_t5_D4",
                  2,
                  5,
                  4,
                  {0, 1, 3},
                  {2, 4, 5},
                  {0, 1, 1},
                  {{0, 0, 0, 0, 0}, {0, 0.5, 0.5, 0.5, 0}, {0, 0.5, 0.625, 0.625, 0}},
                  0.3125},
        ChainCase{"s2_t5_D2",
                  2,
                  5,
                  2,
                  {0, 1, 3},
                  {2, 4, 5},
                  {0, 1, 1},
                  {{0, 0, 0}, {0, 0.5, 0}, {0, 0.5, 0}},
                  0.25}),
    [](const auto& info) { return std::string(info.param.name); });

// Vertices 1 and 4 both lie on the triangle 1-4-5, so the bridges to 2 and 3 play no part and a
// single block remains.
TEST(Decomposition, WindowDefaultsFormOneChainBlock) {
    const Graph g = DefaultGraph();
    massiv labels;
    GetEdgeBlocks(g, labels);
    EXPECT_EQ(FindChain(g, 1, 4, labels).K, 1);
    EXPECT_EQ(CalcDiamConstrReliab(g, 1, 4, 4), 0.625);
}

// Block b of G cut out with the FO positions labelled b.
void CutBlock(const Graph& G, std::uint16_t b, const massiv& labels, std::uint16_t& a,
              std::uint16_t& c, Graph& block) {
    // Each edge has two positions in FO, one per endpoint, and both carry its label. On entry a
    // and c are vertices of G; the call overwrites them with their numbers in the block.
    std::vector<std::uint32_t> positions;
    for (std::uint32_t j = 0; j < G.FO.size(); ++j)
        if (labels[j] == b) positions.push_back(j);
    // Scratch indexed by the vertices of G. It has to be all zero on entry, and the assertion
    // below checks that the call zeroes it again, so one array can serve many blocks.
    massiv newNumber(G.KAO.size(), 0);
    ExtractBlockGraph(G, b, labels, positions, a, c, block, newNumber);
    ASSERT_EQ(newNumber, massiv(G.KAO.size(), 0)); // left clean for the next block
}

// New numbers follow the first appearance in FO. For the triangle, the list of vertex 1 names 4
// and then 5, and the list of 4 names 1, so 4, 5, 1 become 1, 2, 3.
TEST(ExtractBlockGraph, RenumbersByFirstOccurrenceInFOOrder) {
    const Graph g = DefaultGraph();
    massiv labels;
    GetEdgeBlocks(g, labels);
    Graph block;
    std::uint16_t a = 4, c = 5;
    CutBlock(g, 3, labels, a, c, block); // the triangle 1-4-5
    EXPECT_EQ(block.KAO, (massiv{0, 2, 4, 6}));
    EXPECT_EQ(block.FO, (massiv{3, 2, 3, 1, 1, 2}));
    EXPECT_EQ(block.P, massiv2(6, 0.5));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 2);
    // The first cut replaced a and c by block numbers, so they are set to vertices of the whole
    // graph again.
    a = 4;
    c = 2;
    CutBlock(g, 1, labels, a, c, block); // the bridge 2-4
    EXPECT_EQ(block.KAO, (massiv{0, 1, 2}));
    EXPECT_EQ(block.FO, (massiv{2, 1}));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 2);
}

TEST(Decomposition, ChainOfBridgesGivesTheProductForEveryBound) {
    const double p = 0.9;
    const Graph g = reltest::PathGraph(4, p);
    // Three edges are needed, so 3 is the tightest bound that succeeds; 65535 is the largest a
    // 16-bit bound can hold and must not wrap.
    for (std::uint16_t D : {3, 4, 7, 100, 65535})
        EXPECT_DOUBLE_EQ(CalcDiamConstrReliab(g, 1, 4, D), p * p * p) << D;
    EXPECT_EQ(CalcDiamConstrReliab(g, 1, 4, 2), 0.0);

    // 29999 bridges: one bounded run per block, and the combination takes one step per block.
    const Graph path = reltest::PathGraph(30000, 0.99999);
    EXPECT_NEAR(CalcDiamConstrReliab(path, 1, 30000, 65535), std::pow(0.99999, 29999), 1e-12);
}

struct EntryCase {
    const char* name;
    Graph g;
    std::uint16_t s, t, D;
    double expected;
};
RELTEST_NAMED_CASE(EntryCase)

class DegenerateQueries : public testing::TestWithParam<EntryCase> {};

// The comparison is exact, so these answers must carry no rounding at all.
TEST_P(DegenerateQueries, AnswerWithoutFactoring) {
    const auto& c = GetParam();
    EXPECT_EQ(CalcDiamConstrReliab(c.g, c.s, c.t, c.D), c.expected);
}

const Graph TwoComponents = reltest::MakeGraph(4, {{1, 2, 0.5}, {3, 4, 0.7}});

// Equal terminals give 1 even at bound 0, while a terminal outside 1..n, an unreachable one or a
// bound that is too short gives 0. The graphs written out in place are KAO, FO and P: {0, 0, 1, 2}
// gives vertex 1 an empty range and leaves the single edge 2-3.
INSTANTIATE_TEST_SUITE_P(
    Cases, DegenerateQueries,
    testing::Values(EntryCase{"one_vertex_s_equals_t", {{0, 0}, {}, {}}, 1, 1, 0, 1.0},
                    EntryCase{"s_equals_t_any_bound", DefaultGraph(), 4, 4, 0, 1.0},
                    EntryCase{"no_edges", {{0, 0, 0, 0}, {}, {}}, 1, 3, 65535, 0.0},
                    EntryCase{"other_component", TwoComponents, 1, 3, 65535, 0.0},
                    EntryCase{"component_without_vertex_1", TwoComponents, 3, 4, 1, 0.7},
                    EntryCase{
                        "vertex_1_isolated", {{0, 0, 1, 2}, {3, 2}, {0.25, 0.25}}, 2, 3, 5, 0.25},
                    EntryCase{"s_isolated", {{0, 0, 1, 2}, {3, 2}, {0.25, 0.25}}, 1, 3, 5, 0.0},
                    EntryCase{"bound_one_short", reltest::PathGraph(5, 0.5), 1, 5, 3, 0.0},
                    EntryCase{"bound_exact", reltest::PathGraph(5, 0.5), 1, 5, 4, 0.0625},
                    EntryCase{"terminal_zero", DefaultGraph(), 0, 4, 4, 0.0},
                    EntryCase{"terminal_beyond_n", DefaultGraph(), 1, 6, 4, 0.0},
                    EntryCase{"D_zero", DefaultGraph(), 1, 4, 0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A random graph with structure: small random blocks glued at cut vertices, pendant trees,
// a second component and isolated vertices, then renumbered at random.
std::pair<std::size_t, std::vector<Edge>> StructuredGraph(std::mt19937_64& rng) {
    std::vector<Edge> edges;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // About one edge in ten is certain; the others lie between 0.1 and 0.95.
    auto p = [&] { return unit(rng) < 0.1 ? 1.0 : 0.1 + 0.85 * unit(rng); };
    std::uint16_t n = 1;
    std::vector<std::uint16_t> mainPart{1};
    const int pieces = 1 + int(rng() % 4);
    // A piece adds at most five edges, so stopping at 11 leaves at most 15, or 16 with the second
    // component. That keeps the brute force over edge states affordable.
    for (int piece = 0; piece < pieces && edges.size() < 11; ++piece) {
        const std::uint16_t at = mainPart[rng() % mainPart.size()];
        const int size = 1 + int(rng() % 3); // new vertices in this piece
        std::vector<std::uint16_t> vs{at};
        for (int i = 0; i < size; ++i) vs.push_back(++n);
        for (std::size_t i = 1; i < vs.size(); ++i) edges.push_back({vs[i - 1], vs[i], p()});
        // The size checks keep the graph simple: with two vertices the closing edge would double
        // the path edge, and the chord vs[1]-vs[3] needs a fourth vertex.
        if (vs.size() >= 3 && rng() % 3 != 0) edges.push_back({vs.back(), at, p()}); // a cycle
        if (vs.size() >= 4 && rng() % 2 == 0) edges.push_back({vs[1], vs[3], p()});
        mainPart.insert(mainPart.end(), vs.begin() + 1, vs.end());
    }
    if (rng() % 2 == 0) { // another component
        edges.push_back({std::uint16_t(n + 1), std::uint16_t(n + 2), p()});
        n += 2;
    }
    n += std::uint16_t(rng() % 2); // an isolated vertex
    std::vector<std::uint16_t> perm(n + 1);
    std::iota(perm.begin(), perm.end(), 0);
    // Index 0 is left in place because vertices count from 1. Renumbering, swapping ends and
    // shuffling the edges make block numbers and list orders independent of how the graph was
    // built.
    std::shuffle(perm.begin() + 1, perm.end(), rng);
    for (auto& e : edges) {
        e.u = perm[e.u];
        e.v = perm[e.v];
        if (rng() % 2) std::swap(e.u, e.v);
    }
    std::shuffle(edges.begin(), edges.end(), rng);
    return {n, edges};
}

TEST(CalcDiamConstrReliab, AgreesWithBruteForceAndWholeGraphFactoring) {
    std::mt19937_64 rng(424242);
    int decomposed = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const auto [n, edges] = StructuredGraph(rng);
        const Graph g = reltest::MakeGraph(n, edges);
        massiv labels;
        GetEdgeBlocks(g, labels);
        const std::uint16_t s = std::uint16_t(1 + rng() % n);
        const std::uint16_t t = std::uint16_t(1 + rng() % n);
        const Chain chain = FindChain(g, s, t, labels);
        // The chain blocks are exactly the blocks without which t is out of reach.
        for (std::uint16_t b = 1; b <= labels.back(); ++b) {
            // Skips the filler at index 0, which must not be taken for a block.
            const bool onChain = std::find(chain.ChainBlock.begin() + (chain.K ? 1 : 0),
                                           chain.ChainBlock.end(), b) != chain.ChainBlock.end();
            // The equivalence is tested only where a path exists and s lies in the component of
            // vertex 1.
            if (s != t && BreadthFirst(g, s).distance[t] != SearchTree::Unreached &&
                BreadthFirst(g, 1).distance[s] != SearchTree::Unreached) {
                EXPECT_EQ(onChain && chain.K > 0, !ReachableWithoutBlock(g, s, t, labels, b));
            }
        }
        decomposed += chain.K >= 2;
        // Runs from bounds too short for any path to bounds beyond the longest possible one, which
        // has n - 1 edges.
        for (std::uint16_t D = 0; D <= n + 1; ++D) {
            const double value = CalcDiamConstrReliab(g, s, t, D);
            const double expected = s == t ? 1.0 : reltest::BruteForce(n, edges, s, t, D);
            ASSERT_NEAR(value, expected, 1e-12)
                << "trial " << trial << " s " << s << " t " << t << " D " << D;
            if (s != t) {
                ASSERT_NEAR(value, DiamConstrReliab(g, s, t, D), 1e-12);
            }
        }
    }
    EXPECT_GT(decomposed, 50); // the batch really exercises the decomposition
}

// The block table holds, at every budget, the block's own reliability to the last bit.
TEST(BuildBlockRows, EveryBudgetMatchesAPlainRun) {
    std::mt19937_64 rng(11);
    int checked = 0;
    for (int trial = 0; trial < 200 && checked < 40; ++trial) {
        const auto [n, edges] = StructuredGraph(rng);
        const Graph g = reltest::MakeGraph(n, edges);
        massiv labels;
        GetEdgeBlocks(g, labels);
        const std::uint16_t s = std::uint16_t(1 + rng() % n), t = std::uint16_t(1 + rng() % n);
        const Chain chain = FindChain(g, s, t, labels);
        if (chain.K < 2 || s == t) continue;
        // The shortest s-t length plus a slack of 0 to 3, so every block can afford at least its
        // shortest crossing.
        const std::uint16_t D = std::uint16_t(
            std::accumulate(chain.MinDist.begin(), chain.MinDist.end(), 0) + rng() % 4);
        const auto rows = BuildBlockRows(g, chain, labels, D);
        for (std::size_t k = 1; k <= chain.K; ++k) {
            Graph block;
            std::uint16_t a = chain.ChainVertex[k - 1], c = chain.ChainVertex[k];
            CutBlock(g, chain.ChainBlock[k], labels, a, c, block);
            // Budgets below minDist must read as exactly 0. Comparing bit patterns is stricter
            // than ==, which treats 0.0 and -0.0 as equal.
            for (std::uint16_t w = 0; w <= rows[k].top; ++w)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(rows[k].at(w)),
                          std::bit_cast<std::uint64_t>(
                              w < rows[k].minDist ? 0.0 : DiamConstrReliab(block, a, c, w)));
        }
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// Three chain blocks from s = 1 to t = 12: three routes of two edges to the cut vertex 2 (K(2,3):
// distance and longest path 2), a 2 x 3 grid from its corner 2 to 10 (distance 3, longest path 5,
// the most edges), and the triangle 10-11-12 (distance 1, longest path 2). ChainVertices is 12, so
// bounds up to 10 go through the block rows; from D = 9 every path fits.
std::vector<Edge> ThetaGridTriangle(double q) {
    const std::pair<std::uint16_t, std::uint16_t> pairs[] = {
        {1, 3},   {3, 2},   {1, 4},  {4, 2},  {1, 5}, {5, 2},          // K(2,3)
        {2, 6},   {6, 7},   {8, 9},  {9, 10}, {2, 8}, {6, 9}, {7, 10}, // the grid
        {10, 11}, {11, 12}, {10, 12}};                                 // the triangle
    std::vector<Edge> edges;
    for (auto [u, v] : pairs) edges.push_back(reltest::Link(u, v, q));
    return edges;
}

// For one bound the grid's row starts where the bound can still use it, D less the other blocks'
// longest paths (4); the combination gives R and Q of the whole as the exact sums over every edge
// state do, also where that start lies beyond the grid's own longest path (D = 10).
TEST(BuildBlockRows, OneBoundStartsTheLargestBlockWhereTheBoundNeedsIt) {
    for (double q : {0.1, 1e-9}) {
        const std::vector<Edge> edges = ThetaGridTriangle(q);
        const Graph g = GraphFromEdges(12, edges);
        massiv labels;
        GetEdgeBlocks(g, labels);
        const Chain chain = FindChain(g, 1, 12, labels);
        ASSERT_EQ(chain.K, 3);
        ASSERT_EQ(chain.MinDist, (massiv{0, 2, 3, 1}));
        ASSERT_EQ(ChainVertices(g, chain, labels), 12u);
        // Q of the bounds 6..12: exact sums where Q is tiny (they take the time), else 1 - R.
        std::vector<mpq_class> exact(13);
        for (std::uint16_t D = 6; D <= 12; ++D)
            exact[D] = q < 1e-3 ? reltest::ExactFailure(12, edges, 1, 12, D)
                                : 1 - mpq_class(reltest::BruteForce(12, edges, 1, 12, D));
        for (std::uint16_t D = 6; D <= 10; ++D) {
            const auto rows = BuildBlockRows(g, chain, labels, D, {}, nullptr, true);
            const auto whole = BuildBlockRows(g, chain, labels, D);
            EXPECT_EQ(rows[1].first, 2) << D;
            EXPECT_EQ(rows[3].first, 1) << D;
            EXPECT_EQ(rows[2].first, std::max(3, D - 4)) << D;
            EXPECT_EQ(whole[2].first, 3) << D;
            for (std::uint32_t w = rows[2].first; w <= rows[2].top; ++w) {
                EXPECT_NEAR(rows[2].at(w), whole[2].at(w), 1e-15) << D << " w=" << w;
                EXPECT_LE(std::abs(rows[2].failureAt(w) - whole[2].failureAt(w)),
                          1e-13 * whole[2].failureAt(w))
                    << D << " w=" << w;
            }
            const CombinedValues cut = CombineChances(rows, D, D, nullptr);
            EXPECT_NEAR(cut.values[0], reltest::BruteForce(12, edges, 1, 12, D), 1e-12) << D;
            EXPECT_LE(reltest::Off(cut.failures[0], exact[D]), 1e-12)
                << "q=" << q << " D=" << D << ": " << cut.failures[0] << " against "
                << exact[D].get_d();
        }
        // Through the planner, every bound (those from 11 on by the blocks' classical values).
        for (std::uint16_t D = 0; D <= 12; ++D) {
            const QueryResult r = RunQuery(g, 1, 12, D);
            EXPECT_NEAR(r.reliability, reltest::BruteForce(12, edges, 1, 12, D), 1e-12) << D;
            if (D < 6) continue;
            EXPECT_LE(reltest::Off(r.unreliability, exact[D]), 1e-12) << "q=" << q << " D=" << D;
        }
    }
    // The factoring keeps its rows whole: its doubles are the reference ones.
    const Graph g = GraphFromEdges(12, ThetaGridTriangle(0.1));
    massiv labels;
    GetEdgeBlocks(g, labels);
    FactoringOptions factoring;
    factoring.method = Method::Factoring;
    const auto rows =
        BuildBlockRows(g, FindChain(g, 1, 12, labels), labels, 9, factoring, nullptr, true);
    EXPECT_EQ(rows[2].first, 3);
}

// The combination as a plain recursion over (budget, position), to compare the table-driven one
// with.
double NaiveCombine(const RealMatrix& R, const massiv& minDist, std::size_t K, std::int64_t d,
                    std::size_t k) {
    // Needs k < K, hence at least two blocks. Block k may spend what the later blocks' shortest
    // crossings leave over, and the difference R[k][i] - R[k][i - 1] is the chance that its
    // shortest working crossing has exactly i edges. For the case s2_t5_D4, i = 1 gives 0.5 *
    // R[2][3] = 0.5 * 0.625 = 0.3125, and i = 2 and 3 add 0.
    std::int64_t rest = 0;
    for (std::size_t j = k + 1; j <= K; ++j) rest += minDist[j];
    double total = 0.0;
    for (std::int64_t i = minDist[k]; i <= d - rest; ++i) {
        const long double delta =
            static_cast<long double>(R[k][i]) - static_cast<long double>(R[k][i - 1]);
        const double later = k == K - 1 ? R[K][d - i] : NaiveCombine(R, minDist, K, d - i, k + 1);
        // Rounding to double after each term is part of the expected result: keeping the total in
        // long double could change the last bit and fail the comparison.
        total = double(static_cast<long double>(total) + delta * static_cast<long double>(later));
    }
    return total;
}

TEST(CombineBlocks, SameDoubleAsThePlainRecursion) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t K = 2 + rng() % 4;
        std::vector<BlockRow> rows(K + 1);
        massiv minDist(K + 1, 0);
        std::uint32_t total = 0;
        for (std::size_t k = 1; k <= K; ++k) {
            minDist[k] = rows[k].minDist = std::uint16_t(1 + rng() % 3);
            total += minDist[k];
        }
        const std::uint16_t D = std::uint16_t(total + rng() % 6);
        for (std::size_t k = 1; k <= K; ++k) {
            BlockRow& row = rows[k];
            // Budget left when all other blocks take their shortest crossing: with distances 2 and
            // 3 and D = 7, the first block gets 7 - 3 = 4.
            row.top = std::uint16_t(D - (total - row.minDist));
            row.longest = std::uint16_t(row.minDist + rng() % (row.top - row.minDist + 1));
            double value = 0.0;
            for (std::uint16_t w = row.minDist; w <= row.longest; ++w) {
                // Adds a random share of what is missing to 1, so the row never decreases or
                // exceeds 1, as a reliability by budget must. One value is stored per budget from
                // minDist to longest.
                value += (1 - value) * unit(rng);
                row.values.push_back(value);
            }
        }
        const double fast = CombineBlocks(rows, D);
        const double naive = NaiveCombine(DenseBlockReliab(rows, D), minDist, K, D, 1);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(naive)) << trial;
    }
}

// K triangles in a row, cut vertex to cut vertex, each with a pendant edge: each block is
// crossed in one edge with probability p, in two with (1 - p) p^2, so the result is a binomial sum.
TEST(CalcDiamConstrReliab, LongChainOfTrianglesMatchesTheBinomialSum) {
    const std::size_t K = 9000;
    const double p = 0.999;
    std::vector<Edge> edges;
    std::uint16_t n = 1, left = 1;
    for (std::size_t k = 0; k < K; ++k) {
        const std::uint16_t middle = ++n, right = ++n;
        edges.push_back({left, right, p});
        edges.push_back({left, middle, p});
        edges.push_back({middle, right, p});
        if (k % 3 == 0) edges.push_back({middle, ++n, 0.5}); // a pendant edge, off the chain
        left = right;
    }
    const Graph g = reltest::MakeGraph(n, edges);
    const std::uint16_t t = left;
    // Each triangle crossed by its detour costs one edge more than K, so the bound K + slack
    // admits up to 40 detours and the sum runs over j = 0 to 40. About 9 are expected, as 9000 *
    // 0.001 * 0.998 is close to 9.
    const std::size_t slack = 40;
    const double q = (1 - p) * p * p;
    long double expected = 0;
    // Term j is C(K, j) p^(K - j) q^j, computed through logarithms because 9000! is beyond the
    // range of a long double.
    for (std::size_t j = 0; j <= slack; ++j)
        expected +=
            std::exp(std::lgamma(K + 1.0L) - std::lgamma(j + 1.0L) - std::lgamma(K - j + 1.0L) +
                     (K - j) * std::log(static_cast<long double>(p)) +
                     j * std::log(static_cast<long double>(q)));
    EXPECT_NEAR(CalcDiamConstrReliab(g, 1, t, std::uint16_t(K + slack)), double(expected), 1e-9);
}

} // namespace

namespace {

// 5000 four-cycles in a row, each with a pendant path: 25001 vertices, 30000 edges. Each cycle
// is crossed in two edges by one of its two sides, so the result is (1 - (1 - p^2)^2)^K.
TEST(CalcDiamConstrReliab, LongChainOfCyclesWithPendantPaths) {
    const int K = 5000;
    const double p = 0.999;
    std::vector<Edge> edges;
    std::uint16_t n = 1, left = 1;
    for (int k = 0; k < K; ++k) {
        const std::uint16_t a = ++n, b = ++n, right = ++n;
        edges.push_back({left, a, p});
        edges.push_back({a, right, p});
        edges.push_back({left, b, p});
        edges.push_back({b, right, p});
        const std::uint16_t p1 = ++n, p2 = ++n;
        edges.push_back({a, p1, 0.5});
        edges.push_back({p1, p2, 0.5});
        left = right;
    }
    const Graph g = reltest::MakeGraph(n, edges);
    massiv labels;
    GetEdgeBlocks(g, labels);
    const Chain chain = FindChain(g, 1, left, labels);
    ASSERT_EQ(chain.K, K);
    for (int k = 1; k <= K; ++k) ASSERT_EQ(chain.MinDist[k], 2);
    const long double side = static_cast<long double>(p) * p;
    const long double block = 1 - (1 - side) * (1 - side);
    const double expected = double(std::pow(block, K));
    // Both sides of a cycle have two edges, so every s-t path has exactly 2K edges. The extra 100
    // in the bound therefore changes nothing, and one edge less than 2K leaves exactly 0.
    EXPECT_NEAR(CalcDiamConstrReliab(g, 1, left, std::uint16_t(2 * K + 100)), expected, 1e-9);
    EXPECT_EQ(CalcDiamConstrReliab(g, 1, left, std::uint16_t(2 * K - 1)), 0.0);
}

} // namespace
