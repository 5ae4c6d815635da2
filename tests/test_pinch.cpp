// Large bounds pinched between a smaller bound and no bound: the rate read from the values at
// small bounds, the bound where the gap is expected to close, the test of two ends, and the seam
// taking the value where the pinch closes against the calculation at the bound itself; the same
// for link importance.
#include "graph/GenerateKGraphUnit.h"
#include "reliability/BlockEngine.h"
#include "reliability/Importance.h"
#include "reliability/Pinch.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace rel;

namespace {

Chance WithQ(double q) {
    return {1.0 - q, q};
}

// Chances at bounds 1..size whose Q falls from 1 towards `limit` by steps shrinking `ratio` times
// per bound from bound `from` on (below it no path: Q = 1).
std::vector<Chance> Approaching(double limit, double first, double ratio, std::size_t from,
                                std::size_t size) {
    std::vector<Chance> out;
    for (std::size_t d = 1; d <= size; ++d) {
        const double q = d < from ? 1.0 : limit + first * std::pow(ratio, double(d - from));
        out.push_back(WithQ(q));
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

// Q at bounds 1..: no path below 6, then Q(6) = 1e-3 and the given steps Q(d - 1) - Q(d).
std::vector<Chance> Stepping(const std::vector<double>& steps) {
    std::vector<Chance> out(5, WithQ(1.0));
    double q = 1e-3;
    out.push_back(WithQ(q));
    for (double step : steps) out.push_back(WithQ(q -= step));
    return out;
}

TEST(Pinch, OneBoundMoreWhereTheStepsTellNoRate) {
    struct Case {
        const char* name;
        std::vector<Chance> values;
        bool more;
    };
    const Case cases[] = {
        {"two steps, the last small", Stepping({4e-4, 1e-4}), true},
        {"two steps, the last large", Stepping({4e-4, 3e-4}), false},
        // Lengths of one parity weigh more: a step that grew, then one that shrank a lot.
        {"a step grew before", Stepping({4e-4, 1e-4, 4e-7, 1e-6, 5e-8}), true},
        {"a step grew last", Stepping({4e-4, 1e-4, 4e-7, 1e-6}), false},
        {"a rate already", Stepping({4e-4, 4e-6, 4e-8, 4e-10}), false},
        {"the last bound adds nothing", Stepping({4e-4, 1e-4, 4e-7, 1e-6, 5e-8, 0.0}), false},
        {"one step", Stepping({4e-4}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PinchWantsOneMore(c.values), c.more);
    }
    // One bound more where it was asked for tells the rate: the grown step is out of the last two.
    std::vector<Chance> parity = Stepping({4e-4, 1e-4, 4e-7, 1e-6, 5e-8, 2.5e-9});
    ASSERT_TRUE(PinchRatio(parity));
    EXPECT_NEAR(*PinchRatio(parity), 0.05, 1e-6);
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

TEST(Pinch, TheSearchRunsWhereTheGapIsExpectedToClose) {
    // Q falls by 1e-5 * 0.01^(d - 3) per bound towards 1e-4, probed to D = 8; a run at d gives
    // the chance of the same law, and the pinch closes from `closing` on.
    const double limit = 1e-4;
    const Chance classical{1.0 - limit, limit};
    const std::vector<Chance> probed = Approaching(limit, 1e-5, 0.01, 3, 8);
    const double relative = 0x1p-49;
    auto search = [&](double narrowing, std::uint16_t hi, std::uint32_t closing,
                      const std::vector<Chance>& values) {
        std::vector<std::uint16_t> runs;
        const PinchWanted wanted{values, 0, relative, narrowing};
        const std::optional<std::uint16_t> closed = PinchSearch(
            wanted, classical, hi,
            [&](std::uint16_t d) {
                runs.push_back(d);
                return Approaching(limit, 1e-5, 0.01, 3, d).back();
            },
            [&](std::uint16_t d, Chance) { return d >= closing; });
        return std::make_pair(closed, runs);
    };
    // A value's first run goes one bound past the one PinchBound expects from the gap at 8.
    const double gap8 = probed.back().q - limit;
    const std::uint32_t valueBound = PinchBound(8, gap8, 0.01, limit, relative);
    ASSERT_GT(valueBound, 8u);
    const auto [valueAt, valueRuns] = search(1.0, 40, valueBound, probed);
    EXPECT_EQ(valueAt, valueBound + 1);
    EXPECT_EQ(valueRuns, std::vector<std::uint16_t>{std::uint16_t(valueBound + 1)});
    // Narrowed a million times, the first run goes to the bound PinchBound expects, not past it.
    const std::uint32_t narrowBound = PinchBound(8, gap8, 0.01, limit, relative * 1e-6);
    ASSERT_GT(narrowBound, 8u);
    const auto [narrowAt, narrowRuns] = search(1e-6, 40, narrowBound, probed);
    EXPECT_EQ(narrowAt, narrowBound);
    EXPECT_EQ(narrowRuns, std::vector<std::uint16_t>{std::uint16_t(narrowBound)});
    // Where it does not close there, one bound up at least each time, then no more than
    // MaxNarrowedPinchRuns; a value's search no more than MaxPinchRuns.
    const auto [missedAt, missedRuns] = search(1e-6, 40, 1000, probed);
    EXPECT_FALSE(missedAt);
    ASSERT_EQ(missedRuns.size(), std::size_t(MaxNarrowedPinchRuns));
    for (std::size_t i = 1; i < missedRuns.size(); ++i) EXPECT_GT(missedRuns[i], missedRuns[i - 1]);
    const auto [valueMissedAt, valueMissedRuns] = search(1.0, 40, 1000, probed);
    EXPECT_FALSE(valueMissedAt);
    EXPECT_LE(valueMissedRuns.size(), std::size_t(MaxPinchRuns));
    // Values already at the classical Q (the gap within their rounding) tell the rate only by
    // their steps: the first run goes to the look's target.
    std::vector<Chance> met = probed;
    met.back() = classical;
    const std::optional<std::uint16_t> target = PinchTarget(met, 40, relative * 1e-6);
    ASSERT_TRUE(target);
    const auto [metAt, metRuns] = search(1e-6, 40, *target, met);
    EXPECT_EQ(metAt, target);
    EXPECT_EQ(metRuns, std::vector<std::uint16_t>{*target});
    // Once the value has met the classical one, its gaps are rounding: one that comes out larger
    // than the one before tells no rate, and the links' search goes on a bound at a time.
    std::vector<std::uint16_t> noisyRuns;
    const std::optional<std::uint16_t> noisyAt = PinchSearch(
        PinchWanted{probed, 0, relative, 1e-6}, classical, 40,
        [&](std::uint16_t d) {
            noisyRuns.push_back(d);
            const double q = limit * (1.0 + double(2 * noisyRuns.size()) * 0x1p-53);
            return Chance{1.0 - q, q};
        },
        [&](std::uint16_t d, Chance) { return d >= narrowBound + 2; });
    EXPECT_EQ(noisyAt, narrowBound + 2);
    EXPECT_EQ(noisyRuns, (std::vector<std::uint16_t>{std::uint16_t(narrowBound),
                                                     std::uint16_t(narrowBound + 1),
                                                     std::uint16_t(narrowBound + 2)}));
    // No run within two bounds of hi.
    const auto [highAt, highRuns] =
        search(1e-6, std::uint16_t(narrowBound + 1), narrowBound, probed);
    EXPECT_FALSE(highAt);
    EXPECT_TRUE(highRuns.empty());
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

// The generated graph at p = 0.999 with a route of 16 links from 1 to 30 beside it: the bounds
// up to 14 never see the route, so the values approach their limit fast, but the classical
// value holds it, and the gap stays at about Q times its chance of working.
Graph WithRouteBeside() {
    std::vector<reltest::Edge> edges = GraphEdges(Generated(0.999));
    std::uint16_t from = 1;
    for (std::uint16_t v = 31; v <= 45; from = v++) edges.push_back({from, v, 0.999});
    edges.push_back({45, 30, 0.999});
    return reltest::MakeGraph(45, edges);
}

TEST(Pinch, WhereTheGapDoesNotCloseTheWholeRuns) {
    // The look asks; the seam finds the gap not closing, and the whole calculation gives its own
    // bits.
    const Graph g = WithRouteBeside();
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

// Measures of three links (p = 0.999, 0.5, 1) with the given Birnbaum importances and value.
ImportanceResult Measures(Chance value, std::vector<double> birnbaum) {
    ImportanceResult out;
    out.reliability = value.r;
    out.unreliability = value.q;
    const double p[] = {0.999, 0.5, 1.0};
    for (std::size_t i = 0; i < birnbaum.size(); ++i)
        out.edges.push_back({1, std::uint16_t(i + 2), p[i], 1.0 - p[i], birnbaum[i]});
    return out;
}

TEST(Pinch, TheTwoEndsAgreeLinkByLink) {
    const double relative = 0x1p-49; // 16 units
    const Chance value{1.0 - 1e-6, 1e-6};
    const ImportanceResult classical = Measures(value, {1e-3, 1e-12, 0.0});
    const double floor = relative * 1e-6; // the importance's own scale: min(R, Q)
    struct Case {
        const char* name;
        Chance value;
        std::vector<double> birnbaum;
        bool pinches;
    };
    const Case cases[] = {
        {"the same", value, {1e-3, 1e-12, 0.0}, true},
        {"a large one within its own relative tolerance",
         value,
         {1e-3 * (1 + 8 * 0x1p-53), 1e-12, 0.0},
         true},
        {"a large one past it", value, {1e-3 * (1 + 32 * 0x1p-53), 1e-12, 0.0}, false},
        {"a small one within the floor", value, {1e-3, 1e-12 + 0.5 * floor, 0.5 * floor}, true},
        {"a small one past the floor", value, {1e-3, 1e-12 + 2 * floor, 0.0}, false},
        {"a certain link past the floor", value, {1e-3, 1e-12, 2 * floor}, false},
        {"the values apart", {1.0 - 1.1e-6, 1.1e-6}, {1e-3, 1e-12, 0.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImportancePinches(Measures(c.value, c.birnbaum), classical, relative), c.pinches);
    }
}

// Every link's Birnbaum importance within the pinch's slack of the whole calculation's: twice
// the tolerance (up to 25 units for these levels) of the larger of the importance and min(R, Q),
// and the engines' rounding.
void ExpectSameMeasures(const ImportanceResult& a, const ImportanceResult& b) {
    EXPECT_NEAR(a.unreliability, b.unreliability, 0x1p-47 * b.unreliability);
    ASSERT_EQ(a.edges.size(), b.edges.size());
    const double floor = std::min(b.reliability, b.unreliability);
    for (std::size_t i = 0; i < a.edges.size(); ++i) {
        SCOPED_TRACE(testing::Message() << a.edges[i].u << "-" << a.edges[i].v);
        EXPECT_NEAR(a.edges[i].birnbaum, b.edges[i].birnbaum,
                    0x1p-46 * std::max(b.edges[i].birnbaum, floor));
    }
}

TEST(Pinch, LinkImportanceTakesTheMeasuresWhereThePinchCloses) {
    // Links of p = 1 and 0 among them: they narrow nothing, and are checked as the rest are.
    std::vector<reltest::Edge> edges = GraphEdges(Generated(0.999));
    edges[10].p = 1.0;
    edges[10].q = 0.0;
    edges[20].p = 0.0;
    edges[20].q = 1.0;
    const Graph g = reltest::MakeGraph(30, edges);
    FactoringOptions pinched, whole;
    whole.pinchLook = false;
    for (const std::uint16_t D : {12, 14}) {
        SCOPED_TRACE(D);
        const ImportanceResult a = LinkImportance(g, 1, 30, D, pinched);
        const ImportanceResult b = LinkImportance(g, 1, 30, D, whole);
        ASSERT_GT(a.pinchedAt, 0u);
        EXPECT_LT(a.pinchedAt, D);
        EXPECT_EQ(b.pinchedAt, 0u);
        ExpectSameMeasures(a, b);
        // The measures of the bound that stands for D are that bound's own.
        const ImportanceResult own = LinkImportance(g, 1, 30, a.pinchedAt, whole);
        EXPECT_TRUE(reltest::SameBits(a.unreliability, own.unreliability));
        for (std::size_t i = 0; i < a.edges.size(); ++i)
            EXPECT_TRUE(reltest::SameBits(a.edges[i].birnbaum, own.edges[i].birnbaum));
    }
}

TEST(Pinch, LinkImportanceWhereTheLinksDoNotCloseRunsWhole) {
    // At D = 14 the value approaches the classical one only as far as the route's share, and the
    // route's links matter only without a bound: the look asks, and the measures are D's own.
    const Graph g = WithRouteBeside();
    FactoringOptions pinched, whole;
    whole.pinchLook = false;
    const ImportanceResult a = LinkImportance(g, 1, 30, 14, pinched);
    const ImportanceResult b = LinkImportance(g, 1, 30, 14, whole);
    EXPECT_EQ(a.pinchedAt, 0u);
    EXPECT_TRUE(reltest::SameBits(a.unreliability, b.unreliability));
    for (std::size_t i = 0; i < a.edges.size(); ++i)
        EXPECT_TRUE(reltest::SameBits(a.edges[i].birnbaum, b.edges[i].birnbaum));
}

} // namespace
