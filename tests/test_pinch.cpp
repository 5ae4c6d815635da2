// Large bounds pinched between a smaller bound and no bound: the rate read from the values at
// small bounds, the bound where the gap is expected to close, the test of two ends, and the seam
// taking the value where the pinch closes against the calculation at the bound itself.
#include "graph/GenerateKGraphUnit.h"
#include "reliability/BlockEngine.h"
#include "reliability/Pinch.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace rel;

namespace {

// Chances at bounds 1..size whose Q falls from 1 towards `limit` by steps shrinking `ratio` times
// per bound from bound `from` on (below it no path: Q = 1).
std::vector<Chance> Approaching(double limit, double first, double ratio, std::size_t from,
                                std::size_t size) {
    std::vector<Chance> out;
    for (std::size_t d = 1; d <= size; ++d) {
        const double q = d < from ? 1.0 : limit + first * std::pow(ratio, double(d - from));
        out.push_back({1.0 - q, q});
    }
    return out;
}

TEST(Pinch, RatioOfTheLastSteps) {
    struct Case {
        const char* name;
        std::vector<Chance> values;
        std::optional<double> ratio;
    };
    const Case cases[] = {
        {"geometric", Approaching(1e-4, 1e-5, 0.01, 3, 9), 0.01},
        {"too slow", Approaching(1e-4, 1e-5, 0.6, 3, 9), std::nullopt},
        {"two steps only", Approaching(1e-4, 1e-5, 0.01, 6, 8), std::nullopt},
        {"no path yet", Approaching(1e-4, 1e-5, 0.01, 9, 9), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> ratio = PinchRatio(c.values);
        ASSERT_EQ(ratio.has_value(), c.ratio.has_value());
        if (ratio) {
            EXPECT_NEAR(*ratio, *c.ratio, 1e-6 * *c.ratio); // the steps lose digits to Q
        }
    }
    // The larger of the last two: a step that shrank less than the one before decides.
    std::vector<Chance> slowing = Approaching(1e-4, 1e-5, 0.01, 3, 7);
    const double step = 0.2 * (slowing[5].q - slowing[6].q);
    slowing.push_back({1.0 - (slowing.back().q - step), slowing.back().q - step});
    ASSERT_TRUE(PinchRatio(slowing));
    EXPECT_NEAR(*PinchRatio(slowing), 0.2, 1e-6);
    // A grid's paths between opposite corners have one parity: a step every other bound, spread
    // evenly over the two (0.01 per bound, as before).
    std::vector<Chance> parity = Approaching(0.0, 1e-5, 0.01, 3, 11);
    for (std::size_t d = 4; d <= parity.size(); d += 2) parity[d - 1] = parity[d - 2];
    ASSERT_TRUE(PinchRatio(parity));
    EXPECT_NEAR(*PinchRatio(parity), 0.01, 1e-12);
}

TEST(Pinch, BoundWhereTheGapIsExpectedToClose) {
    const double tolerance = 0x1p-49; // limit 1
    EXPECT_EQ(PinchBound(7, tolerance, 0.1, 1.0, tolerance), 7u);
    EXPECT_EQ(PinchBound(7, 0.0, 0.1, 1.0, tolerance), 7u);
    // 1e-10 * 0.1^k <= 2^-49 (1.78e-15): k = 5.
    EXPECT_EQ(PinchBound(7, 1e-10, 0.1, 1.0, tolerance), 12u);
    EXPECT_EQ(PinchBound(7, 1.0001 * tolerance, 0.5, 1.0, tolerance), 8u);
    // A limit of zero can only be met by no gap at all.
    EXPECT_GT(PinchBound(7, 1e-300, 0.1, 0.0, tolerance), 60000u);

    // The target: the geometric tail from the last probed bound, at least three bounds below hi.
    const std::vector<Chance> values = Approaching(1e-4, 1e-5, 0.01, 3, 8);
    const double tail = (values[6].q - values[7].q) * 0.01 / 0.99;
    const std::uint32_t expected = PinchBound(8, tail, 0.01, values.back().q, tolerance);
    EXPECT_EQ(PinchTarget(values, std::uint16_t(expected + 3), tolerance), expected);
    EXPECT_FALSE(PinchTarget(values, std::uint16_t(expected + 2), tolerance));
    EXPECT_FALSE(PinchTarget(Approaching(1e-4, 1e-5, 0.6, 3, 8), 60, tolerance));
    // The tolerance grows with the levels, from 16 units in the last place.
    EXPECT_EQ(PinchRelative(10), 16 * 0x1p-53);
    EXPECT_EQ(PinchRelative(100), 50 * 0x1p-53);
}

TEST(Pinch, TheTwoEndsAgreeInQ) {
    const double relative = 0x1p-49; // 16 units
    const Chance classical{1.0 - 1e-10, 1e-10};
    auto lower = [&](double units) {
        const double q = classical.q * (1.0 + units * 0x1p-53);
        return Chance{1.0 - q, q};
    };
    EXPECT_TRUE(Pinches(classical, classical, relative));
    EXPECT_TRUE(Pinches(lower(8), classical, relative));
    EXPECT_TRUE(Pinches(lower(-8), classical, relative)); // rounded past the other end
    EXPECT_FALSE(Pinches(lower(32), classical, relative));
    // R near 1 has no digits for such a gap; its own rounding is not held against the pinch.
    EXPECT_TRUE(Pinches({classical.r - 4e-16, classical.q}, classical, relative));
    // Where R is the smaller, the gap is measured against it.
    const Chance unlikely{1e-12, 1.0 - 1e-12};
    EXPECT_TRUE(Pinches({1e-12 * (1 - 8 * 0x1p-53), 1.0 - 1e-12}, unlikely, relative));
    EXPECT_FALSE(Pinches({0.9e-12, 1.0 - 0.9e-12}, unlikely, relative));
}

// A generated graph of 30 vertices and 60 edges (seed 1), s = 1, t = 30, every edge at p.
Graph Generated(double p) {
    Graph g;
    GenerateNMGraph(30, 60, g, 1);
    std::fill(g.P.begin(), g.P.end(), p);
    return g;
}

TEST(Pinch, LargeBoundsTakeTheValueWhereThePinchCloses) {
    const Graph g = Generated(0.999);
    const std::uint16_t lo = 4, hi = 11;
    FactoringOptions pinched, whole;
    whole.pinchLook = false;
    FactoringStats pinchedStats, wholeStats;
    const BudgetValues a = BlockReliabilities(g, 1, 30, lo, hi, pinched, pinchedStats);
    const BudgetValues b = BlockReliabilities(g, 1, 30, lo, hi, whole, wholeStats);
    EXPECT_EQ(pinchedStats.pinchedBlocks, 1u);
    EXPECT_EQ(wholeStats.pinchedBlocks, 0u);
    EXPECT_LT(pinchedStats.splits, wholeStats.splits);
    ASSERT_EQ(a.longest, b.longest);
    ASSERT_EQ(a.values.size(), b.values.size());
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        SCOPED_TRACE(lo + i);
        // The pinch's own slack (levels / 2 units, under 32 here) and the classical rounding.
        EXPECT_NEAR(a.failures[i], b.failures[i], 0x1p-48 * b.failures[i]);
        EXPECT_NEAR(a.values[i], b.values[i], 1e-15);
        if (i > 0) {
            EXPECT_LE(a.failures[i], a.failures[i - 1]);
        }
    }
    // One bound alone, as a query asks for it.
    FactoringStats one;
    const BudgetValues c = BlockReliabilities(g, 1, 30, hi, hi, pinched, one);
    EXPECT_EQ(one.pinchedBlocks, 1u);
    EXPECT_NEAR(c.failures.back(), b.failures.back(), 0x1p-48 * b.failures.back());
}

TEST(Pinch, WhereTheGapDoesNotCloseTheWholeRuns) {
    // The same graph with a route of 16 links from 1 to 30 beside it: the bounds up to 14 never
    // see the route, so the values approach their limit fast, but the classical value holds it,
    // and the gap stays at about Q times its chance of working. The look asks; the seam finds the
    // gap not closing, and the whole calculation gives its own bits.
    std::vector<reltest::Edge> edges = GraphEdges(Generated(0.999));
    std::uint16_t from = 1;
    for (std::uint16_t v = 31; v <= 45; from = v++) edges.push_back({from, v, 0.999});
    edges.push_back({45, 30, 0.999});
    const Graph g = reltest::MakeGraph(45, edges);
    FactoringOptions pinched, whole;
    whole.pinchLook = false;
    FactoringStats pinchedStats, wholeStats;
    const BudgetValues a = BlockReliabilities(g, 1, 30, 14, 14, pinched, pinchedStats);
    const BudgetValues b = BlockReliabilities(g, 1, 30, 14, 14, whole, wholeStats);
    EXPECT_EQ(pinchedStats.classicalBlocks, 1u); // asked
    EXPECT_EQ(pinchedStats.pinchedBlocks, 0u);
    EXPECT_TRUE(reltest::SameBits(a.values.back(), b.values.back()));
    EXPECT_TRUE(reltest::SameBits(a.failures.back(), b.failures.back()));
}

TEST(Pinch, NotTriedWhereTheValuesApproachSlowly) {
    // At p = 0.9 each bound still adds a tenth of what the one before did: the look at D = 11
    // (past 500 000 splits) does not ask, and the calculation is the one without the pinch.
    const Graph g = Generated(0.9);
    FactoringOptions pinched, whole;
    whole.pinchLook = false;
    FactoringStats pinchedStats, wholeStats;
    const BudgetValues a = BlockReliabilities(g, 1, 30, 11, 11, pinched, pinchedStats);
    const BudgetValues b = BlockReliabilities(g, 1, 30, 11, 11, whole, wholeStats);
    EXPECT_GT(wholeStats.splits, 500'000u);
    EXPECT_EQ(pinchedStats.pinchedBlocks, 0u);
    EXPECT_EQ(pinchedStats.classicalBlocks, 0u); // not even asked
    EXPECT_TRUE(reltest::SameBits(a.values.back(), b.values.back()));
    EXPECT_TRUE(reltest::SameBits(a.failures.back(), b.failures.back()));
}

} // namespace
