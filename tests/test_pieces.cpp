// Pieces that hang between two vertices, drawn as bundles of parallel edges: which pieces are
// found on graphs drawn by hand, the law of a bundle's shortest working edge against the law it
// stands for, and the diagram engine on graphs full of such pieces against the brute force.
#include "exact.h"
#include "reliability/BlockEngine.h"
#include "reliability/KTerminal.h"
#include "reliability/ReliabilityProfile.h"
#include "reliability/diagram/Pieces.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

using namespace rel;
namespace dg = rel::diagram;

namespace {

dg::Edge E(std::uint16_t u, std::uint16_t v) {
    return {u, v, 0.9, 0.1};
}

struct Drawn {
    const char* name;
    std::size_t n;
    std::uint16_t s, t;
    std::vector<dg::Edge> edges;
    // Each expected piece: its two ends (either way round) and its edges by index.
    std::vector<std::pair<std::set<std::uint16_t>, std::vector<std::size_t>>> expected;
};

RELTEST_NAMED_CASE(Drawn)

class Pieces : public ::testing::TestWithParam<Drawn> {};

TEST_P(Pieces, MatchTheDrawing) {
    const Drawn& c = GetParam();
    const std::vector<dg::Piece> found = dg::FindPieces(c.edges, c.n, c.s, c.t);
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ((std::set<std::uint16_t>{found[k].x, found[k].y}), c.expected[k].first) << k;
        EXPECT_EQ(found[k].edges, c.expected[k].second) << k;
    }
}

// The square 1-2-3-4 with s = 1 and t = 3, and what hangs on it.
std::vector<dg::Edge> Square(std::vector<dg::Edge> more) {
    std::vector<dg::Edge> edges{E(1, 2), E(2, 3), E(3, 4), E(4, 1)};
    edges.insert(edges.end(), more.begin(), more.end());
    return edges;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Pieces,
    ::testing::Values(
        // A diamond 5-6 between 2 and 4: every route through it enters at one and leaves at the
        // other.
        Drawn{"diamond_between_two_vertices",
              6,
              1,
              3,
              Square({E(2, 5), E(2, 6), E(5, 6), E(5, 4), E(6, 4)}),
              {{{2, 4}, {4, 5, 6, 7, 8}}}},
        // A chain 2-5-4 is left to the series reduction.
        Drawn{"chain_is_no_piece", 5, 1, 3, Square({E(2, 5), E(5, 4)}), {}},
        // The diamond holds s: paths start inside it.
        Drawn{"piece_with_a_terminal",
              6,
              5,
              3,
              Square({E(2, 5), E(2, 6), E(5, 6), E(5, 4), E(6, 4)}),
              {}},
        // Between s and t themselves the piece is the whole query.
        Drawn{"between_the_terminals", 4, 1, 4, {E(1, 2), E(1, 3), E(2, 3), E(2, 4), E(3, 4)}, {}},
        // Two diamonds on different sides, both taken; an end of one is no inner vertex of the
        // other.
        Drawn{"two_pieces",
              8,
              1,
              3,
              Square({E(2, 5), E(2, 6), E(5, 6), E(5, 4), E(6, 4), E(1, 7), E(1, 8), E(7, 8),
                      E(7, 2), E(8, 2)}),
              {{{1, 2}, {9, 10, 11, 12, 13}}, {{2, 4}, {4, 5, 6, 7, 8}}}},
        // A piece of more than half the vertices stays whole: K4 on 4..7 hung between 2 and 3 of
        // the triangle 1-2-3. Of the pieces inside it the largest,
        // 5-6-7 between 4 and 3, is taken.
        Drawn{"more_than_half",
              7,
              1,
              3,
              {E(1, 2), E(2, 3), E(3, 1), E(2, 4), E(4, 5), E(4, 6), E(4, 7), E(5, 6), E(5, 7),
               E(6, 7), E(7, 3)},
              {{{3, 4}, {4, 5, 6, 7, 8, 9, 10}}}}));

// The room a piece leaves: the diamond between 2 and 4 on the square 1-2-3-4 (s = 1, t = 3) is
// one edge from s and one from t either way round; with the edge 1-2 three long and 3-4 two
// long, the way 1-4 ... 2-3 is the shorter (1 + 1 against 3 + 2).
TEST(CrossingBound, IsTheBoundLessTheWayToAndFromThePiece) {
    std::vector<dg::Edge> square = Square({E(2, 5), E(2, 6), E(5, 6), E(5, 4), E(6, 4)});
    const dg::Piece piece = dg::FindPieces(square, 6, 1, 3).at(0);
    EXPECT_EQ(dg::CrossingBound(square, 6, 1, 3, piece, 5), 3);
    EXPECT_EQ(dg::CrossingBound(square, 6, 1, 3, piece, 3), 1);
    EXPECT_EQ(dg::CrossingBound(square, 6, 1, 3, piece, 2), 0);
    square[0].length = 3; // 1-2
    square[2].length = 2; // 3-4
    EXPECT_EQ(dg::CrossingBound(square, 6, 1, 3, piece, 5), 3);
    square[1].length = 4; // 2-3: now 3 + 2 against 1 + 4
    EXPECT_EQ(dg::CrossingBound(square, 6, 1, 3, piece, 6), 1);
    EXPECT_EQ(dg::CrossingBound(square, 6, 1, 3, piece, 5), 0);
    // Cut off from t outside the piece: no path crosses it.
    square.erase(square.begin() + 1, square.begin() + 3);
    EXPECT_EQ(dg::CrossingBound(square, 6, 1, 3, piece, 9), 0);
}

// The law of the bundle's shortest working edge, summed from the edges: P(L <= w) from the
// chances of working, and P(L > w) from those of failing, for w = 1..bound.
std::vector<std::pair<double, double>> LawOf(const std::vector<dg::Edge>& bundle,
                                             std::uint16_t bound) {
    std::vector<std::pair<double, double>> out;
    long double within = 0.0L, none = 1.0L; // some edge of length up to w works; none does
    for (std::uint16_t w = 1; w <= bound; ++w) {
        long double first = 0.0L, left = none;
        for (const dg::Edge& e : bundle)
            if (e.length == w) {
                first += left * e.p;
                left *= e.q;
            }
        within += first;
        none = left;
        out.push_back({double(within), double(none)});
    }
    return out;
}

// Random laws over the lengths 1..12, with lengths of no chance, certain crossings, and
// chances far below the rounding of 1 (the failures must keep them).
TEST(Bundle, ItsShortestWorkingEdgeHasTheLawOfTheCrossing) {
    std::mt19937_64 rng(77);
    const double tiny[] = {0.0, 1e-300, 1e-12, 0.25, 0.5, 1.0};
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const auto bound = std::uint16_t(1 + rng() % 12);
        // The law's masses: none, some, or all of the remaining chance at each length.
        std::vector<rel::Chance> within;
        std::vector<std::uint16_t> lengths;
        long double q = 1.0L;
        const auto count = std::uint16_t(1 + rng() % bound);
        for (std::uint16_t w = 1; w <= count; ++w) {
            const double share = tiny[rng() % 6];
            const long double mass = q * share;
            q -= mass;
            within.push_back({double(1.0L - q), double(q)});
            if (share > 0.0 || rng() % 3 == 0) lengths.push_back(w);
        }
        const std::vector<dg::Edge> bundle = dg::Bundle(2, 5, within, lengths, bound);
        const auto law = LawOf(bundle, bound);
        for (std::uint16_t w = 1; w <= bound; ++w) {
            const rel::Chance& at = within[std::min<std::size_t>(w, within.size()) - 1];
            EXPECT_NEAR(law[w - 1].first, at.r, 1e-15) << "w " << w;
            if (at.q > 0.0)
                EXPECT_LE(std::abs(law[w - 1].second - at.q), 1e-13 * at.q) << "w " << w;
            else
                EXPECT_EQ(law[w - 1].second, 0.0) << "w " << w;
        }
        std::set<std::uint16_t> drawn;
        for (const dg::Edge& e : bundle) {
            EXPECT_EQ(std::set<std::uint16_t>({e.u, e.v}), (std::set<std::uint16_t>{2, 5}));
            EXPECT_LE(e.length, bound);
            EXPECT_GE(e.p, 0.0);
            EXPECT_GE(e.q, 0.0);
            EXPECT_LE(e.p, 1.0);
            EXPECT_LE(e.q, 1.0);
            EXPECT_TRUE(drawn.insert(e.length).second) << "one edge per length";
        }
        // Every length a crossing has is there, so that the longest path stays what it was.
        for (std::uint16_t w : lengths) EXPECT_TRUE(drawn.count(w)) << w;
    }
}

// A connected core of a few vertices with pieces hung between pairs of its vertices: diamonds (K4
// less the edge between the two ends) on fresh vertices. Reliabilities include 0, 1 and values
// near both.
std::vector<reltest::Edge> CoreWithPieces(std::mt19937_64& rng, std::size_t& n) {
    const double chances[] = {0.0, 1.0, 1e-9, 1.0 - 1e-9, 0.3, 0.5, 0.7, 0.9, 0.95};
    auto p = [&] { return chances[rng() % 9]; };
    const std::size_t core = 3 + rng() % 3;
    std::vector<reltest::Edge> edges;
    for (std::uint16_t v = 2; v <= core; ++v)
        edges.push_back({std::uint16_t(1 + rng() % (v - 1)), v, p()});
    if (edges.back().u != 1) edges.push_back({1, std::uint16_t(core), p()});
    n = core;
    const int pieces = 1 + int(rng() % 2);
    for (int k = 0; k < pieces && edges.size() < 16; ++k) {
        const auto x = std::uint16_t(1 + rng() % core);
        auto y = std::uint16_t(1 + rng() % core);
        if (y == x) y = std::uint16_t(x % core + 1);
        const auto a = std::uint16_t(n + 1), b = std::uint16_t(n + 2);
        n += 2;
        edges.push_back({x, a, p()});
        edges.push_back({x, b, p()});
        edges.push_back({a, b, p()});
        edges.push_back({a, y, p()});
        edges.push_back({b, y, p()});
    }
    return edges;
}

// The engine under its automatic order, where the pieces are drawn as bundles: every budget
// against the brute force, the failures to full relative precision, the longest path, and the
// input order (which draws nothing) within 1e-13.
TEST(DiagramReliab, PiecesAgreeWithTheBruteForce) {
    std::mt19937_64 rng(4242);
    const FactoringOptions automatic{.tinyGraphEdges = 0};
    int withPieces = 0;
    for (int trial = 0; trial < 150; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::size_t n = 0;
        std::vector<reltest::Edge> edges = CoreWithPieces(rng, n);
        const std::uint16_t s = 1, t = std::uint16_t(2 + rng() % (n - 1));
        const Graph g = reltest::MakeGraph(n, edges);
        const auto hi = std::uint16_t(n);
        if (!dg::FindPieces(reltest::AsSequence(edges), n, s, t).empty()) ++withPieces;
        if (edges.size() <= 12) continue; // the engine takes small graphs as they are
        FactoringStats stats;
        const BudgetValues values = DiagramReliab(g, s, t, 1, hi, automatic, stats);
        const BudgetValues input =
            DiagramReliab(g, s, t, 1, hi, {.edgeOrder = EdgeOrder::Input}, stats);
        EXPECT_EQ(values.longest, reltest::LongestPath(g, s, t, hi));
        for (std::uint16_t w = 1; w <= hi; ++w) {
            const double r = reltest::BruteForce(n, edges, s, t, w);
            const mpq_class q = reltest::ExactFailure(n, edges, s, t, w);
            EXPECT_NEAR(values.at(w), r, 1e-12) << "w " << w;
            EXPECT_LE(reltest::Off(values.failureAt(w), q), 1e-12) << "w " << w;
            EXPECT_LE(std::abs(values.at(w) - input.at(w)), 1e-13 * input.at(w)) << "w " << w;
            // With w the largest budget, the pieces' crossings are cut to the room w leaves.
            const BudgetValues alone = DiagramReliab(g, s, t, w, w, automatic, stats);
            EXPECT_NEAR(alone.at(w), r, 1e-12) << "w " << w;
            EXPECT_LE(reltest::Off(alone.failureAt(w), q), 1e-12) << "w " << w;
            EXPECT_EQ(std::max(alone.longest, w), std::max(reltest::LongestPath(g, s, t, w), w));
        }
    }
    EXPECT_GT(withPieces, 60);
}

// Several terminals on those graphs: three or four of them, from the core and now and then inside
// a piece (which is then no piece). Under the automatic order the pairs' diagrams take the pieces
// drawn as bundles: every bound at once and each bound alone (its pieces' crossings cut to the
// room it leaves) against the exact sums, R to 1e-12 and Q to full relative precision.
TEST(KTerminal, PiecesAgreeWithTheExactSum) {
    std::mt19937_64 rng(5151);
    int withPieces = 0;
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::size_t n = 0;
        const std::vector<reltest::Edge> edges = CoreWithPieces(rng, n);
        const Graph g = reltest::MakeGraph(n, edges);
        std::vector<std::uint16_t> K{1};
        while (K.size() < 3 + rng() % 2) {
            const auto v = std::uint16_t(1 + rng() % (rng() % 4 ? std::min<std::size_t>(n, 5) : n));
            if (std::find(K.begin(), K.end(), v) == K.end()) K.push_back(v);
        }
        withPieces += !dg::FindPieces(reltest::AsSequence(edges), n, K).empty();
        const Profile profile = ReliabilityProfile(g, K, std::uint16_t(n), {});
        if (!profile.joined) continue;
        for (std::uint16_t w = profile.from; w <= n; ++w) {
            const mpq_class q = reltest::ExactFailure(n, edges, K, w);
            const QueryResult alone = RunQuery(g, K, w, {});
            for (const auto& [r, f] : {std::pair{profile.at(w), profile.failureAt(w)},
                                       std::pair{alone.reliability, alone.unreliability}}) {
                EXPECT_NEAR(r, mpq_class(1 - q).get_d(), 1e-12) << "w " << w;
                EXPECT_LE(reltest::Off(f, q), 1e-12) << "w " << w;
            }
        }
    }
    EXPECT_GT(withPieces, 40);
}

} // namespace
