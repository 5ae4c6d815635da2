// A diagram calculation conditioned on some of its edges: the parts combined against the brute
// force and the exact failure probability, the same bits on one thread or two, errors out of a
// part, and which edges a large calculation picks.
#include "exact.h"
#include "graph/GenerateKGraphUnit.h"
#include "reliability/BlockEngine.h"
#include "reliability/diagram/Conditioning.h"
#include "reliability/diagram/DiagramRun.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/SeriesChains.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <tuple>

using namespace rel;
namespace dg = rel::diagram;

namespace {

using reltest::AsSequence;
using reltest::SameBits;

// A generated graph of n vertices and m edges from the given seed, every edge at p = 0.9 (the
// benchmark suite's with n = 50 and seed 1).
Graph GeneratedGraph(std::uint16_t n, std::uint16_t m, std::uint64_t seed) {
    Graph generated;
    GenerateNMGraph(n, m, generated, seed);
    std::fill(generated.P.begin(), generated.P.end(), 0.9);
    return generated;
}

// A random graph of 5 to 8 vertices with reliabilities from the corners (0, 1, 1e-300, the
// largest double below 1), s = 1 and t another vertex.
struct CornerCase {
    std::size_t n;
    std::vector<reltest::Edge> edges;
    std::uint16_t s, t;
};
CornerCase RandomCornerCase(std::mt19937_64& rng) {
    CornerCase c;
    c.n = 5 + rng() % 4;
    c.edges = reltest::RandomEdges(rng, c.n, 0.6, false, 14);
    for (auto& e : c.edges) e.p = reltest::CornerReliability(rng);
    c.s = 1;
    c.t = std::uint16_t(2 + rng() % (c.n - 1));
    return c;
}

// Each budget's chance of a run for the budgets lo, lo + 1, ...: R against the brute force, Q
// against the exact failure probability.
void ExpectExactChances(const dg::ClosureRun& run, const CornerCase& c, std::uint16_t lo,
                        int trial) {
    for (std::size_t i = 0; i < run.chances.size(); ++i) {
        const auto w = std::uint16_t(lo + i);
        ASSERT_NEAR(run.chances[i].r, reltest::BruteForce(c.n, c.edges, c.s, c.t, w), 1e-12)
            << "trial " << trial << " w " << w;
        const mpq_class q = reltest::ExactFailure(c.n, c.edges, c.s, c.t, w);
        ASSERT_LE(reltest::Off(run.chances[i].q, q), 1e-12) << "trial " << trial << " w " << w;
    }
}

// Random corner cases conditioned on up to four random uncertain levels: every budget's value
// against the brute force and its failure probability against the exact sum, the longest path as
// the unconditioned run has it, and the same bits on one thread and on two.
TEST(Conditioning, PartsCombineToTheExactValue) {
    std::mt19937_64 rng(1217);
    int checked = 0;
    for (int trial = 0; trial < 150; ++trial) {
        const CornerCase c = RandomCornerCase(rng);
        const std::size_t n = c.n;
        const std::uint16_t s = c.s, t = c.t;
        const std::vector<dg::Edge> seq = AsSequence(c.edges);
        std::vector<std::size_t> uncertain;
        for (std::size_t i = 0; i < seq.size(); ++i)
            if (seq[i].p != 0.0 && seq[i].q != 0.0) uncertain.push_back(i);
        if (seq.empty() || uncertain.empty()) continue;
        std::shuffle(uncertain.begin(), uncertain.end(), rng);
        uncertain.resize(std::min<std::size_t>(uncertain.size(), 1 + rng() % 4));
        std::sort(uncertain.begin(), uncertain.end());
        ++checked;
        const auto lo = std::uint16_t(1), hi = std::uint16_t(n);

        FactoringOptions one, two;
        one.threads = 1;
        two.threads = 2;
        FactoringStats stats;
        const auto whole = dg::RunClosure(seq, n, s, t, lo, hi, one, stats);
        const auto single = dg::RunConditioned(seq, n, s, t, lo, hi, uncertain, one, stats);
        const auto paired = dg::RunConditioned(seq, n, s, t, lo, hi, uncertain, two, stats);
        ASSERT_EQ(single.longest, whole.longest) << "trial " << trial;
        ASSERT_EQ(single.chances.size(), whole.chances.size()) << "trial " << trial;
        ASSERT_EQ(paired.chances.size(), whole.chances.size()) << "trial " << trial;
        ExpectExactChances(single, c, lo, trial);
        for (std::size_t i = 0; i < single.chances.size(); ++i) {
            ASSERT_TRUE(SameBits(single.chances[i].r, paired.chances[i].r)) << "trial " << trial;
            ASSERT_TRUE(SameBits(single.chances[i].q, paired.chances[i].q)) << "trial " << trial;
        }
    }
    EXPECT_GT(checked, 100);
}

// A part that runs out of memory, or a stop request, ends the whole run with its error, on one
// thread or two.
TEST(Conditioning, PartsEndWithTheirErrors) {
    const auto grid = reltest::GridGraph(5, 5, 0.9);
    const std::vector<dg::Edge> seq = dg::NearEdges(grid, 1, 25, 16);
    for (unsigned threads : {1u, 2u}) {
        FactoringOptions tight;
        tight.threads = threads;
        tight.memoryBytes = std::size_t(64) << 10;
        FactoringStats stats;
        EXPECT_THROW(dg::RunConditioned(seq, 25, 1, 25, 16, 16, {0, 1}, tight, stats),
                     MemoryLimitExceeded)
            << threads;
        std::stop_source stop;
        stop.request_stop();
        FactoringOptions stopped;
        stopped.threads = threads;
        stopped.stop = stop.get_token();
        EXPECT_THROW(dg::RunConditioned(seq, 25, 1, 25, 16, 16, {0, 1}, stopped, stats),
                     CalculationCancelled)
            << threads;
    }
}

// A closure that a second thread joins on request (as a part does when another thread has run
// out of parts) gives the same bits as alone, whether the request comes before the first split
// or never; the grid's closure is large enough for the two threads to meet.
TEST(Conditioning, APartJoinedByASecondThreadKeepsItsBits) {
    const auto grid = reltest::GridGraph(6, 6, 0.9);
    const std::vector<dg::Edge> seq = dg::NearEdges(grid, 1, 36, 14);
    FactoringOptions alone;
    alone.threads = 1;
    alone.shareAfterSplits = alone.conditionAfterSplits = 0;
    FactoringStats aloneStats, joinedStats;
    const auto single = dg::RunClosure(seq, 36, 1, 36, 10, 14, alone, aloneStats);
    const std::atomic<bool> wanted{true};
    const auto joined = dg::RunClosure(seq, 36, 1, 36, 10, 14, alone, joinedStats, 0, {}, &wanted);
    ASSERT_EQ(joined.chances.size(), single.chances.size());
    for (std::size_t i = 0; i < single.chances.size(); ++i) {
        EXPECT_TRUE(SameBits(joined.chances[i].r, single.chances[i].r)) << i;
        EXPECT_TRUE(SameBits(joined.chances[i].q, single.chances[i].q)) << i;
    }
    EXPECT_GE(joinedStats.splits, aloneStats.splits);
    EXPECT_GT(aloneStats.splits, 10'000u);
}

// The generated 50/85 graph has edges at its terminals whose sides share nothing; the 7 x 7 grid
// has none (each of its four splits its closure into sides of 1.7 times the whole). Picked
// edges lie at s or t, at most four, in level order.
TEST(Conditioning, PicksEdgesAtTheTerminalsThatSplitCleanly) {
    const FactoringOptions options;
    FactoringStats stats;
    const Graph g = GeneratedGraph(50, 85, 1);
    // The engine's sequence: its order, chains as single edges.
    const auto seq = dg::ReducedInOrder(
        dg::DiagramOrder(dg::NearEdges(g, 1, 50, 10), 50, 1, 50, 10, options, stats), 50, 1, 50,
        10);
    const auto levels = dg::ConditioningLevels(seq, 50, 1, 50, 10, options);
    ASSERT_FALSE(levels.empty());
    EXPECT_LE(levels.size(), dg::MaxConditioned);
    EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
    for (std::size_t level : levels) {
        const dg::Edge& e = seq[level];
        EXPECT_TRUE(e.u == 1 || e.v == 1 || e.u == 50 || e.v == 50) << e.u << "-" << e.v;
    }

    const auto grid = reltest::GridGraph(7, 7, 0.9);
    const auto sweep = dg::ReducedInOrder(
        dg::DiagramOrder(dg::NearEdges(grid, 1, 49, 18), 49, 1, 49, 18, options, stats), 49, 1, 49,
        18);
    EXPECT_TRUE(dg::ConditioningLevels(sweep, 49, 1, 49, 18, options).empty());
}

// The engine's value for s = 1, t = n at the bound D with the look at 200 000 splits, on one
// thread and on two, against the value without the look: to rounding (R and Q), the same bits on
// one thread and on two, the same longest path. The runs' statistics for the caller.
struct LookRuns {
    FactoringStats plain, one, two;
};
LookRuns ExpectTheLookKeepsTheValue(const Graph& g, std::uint16_t D, std::uint32_t searchSteps) {
    const auto n = std::uint16_t(g.KAO.size() - 1);
    FactoringOptions plain, one, two;
    plain.conditionAfterSplits = 0;
    one.conditionAfterSplits = two.conditionAfterSplits = 200'000;
    one.orderSearchSteps = two.orderSearchSteps = searchSteps;
    one.threads = 1;
    two.threads = 2;
    LookRuns runs;
    const BudgetValues a = DiagramReliab(g, 1, n, D, D, plain, runs.plain);
    const BudgetValues b = DiagramReliab(g, 1, n, D, D, one, runs.one);
    const BudgetValues c = DiagramReliab(g, 1, n, D, D, two, runs.two);
    EXPECT_NEAR(b.at(D), a.at(D), 1e-13 * a.at(D));
    EXPECT_LE(std::abs(b.failureAt(D) - a.failureAt(D)), 1e-13 * a.failureAt(D));
    EXPECT_TRUE(SameBits(b.at(D), c.at(D)));
    EXPECT_TRUE(SameBits(b.failureAt(D), c.failureAt(D)));
    EXPECT_EQ(b.longest, a.longest);
    return runs;
}

// The engine conditions a large calculation on its own (in its own order: a searched one would
// be taken first, see below), and gives the unconditioned value to rounding, with the same bits
// on one thread and on two (where the second thread, out of parts, joins the last).
TEST(Conditioning, TheEngineConditionsALargeCalculation) {
    const LookRuns runs = ExpectTheLookKeepsTheValue(GeneratedGraph(50, 85, 1), 9, 0);
    // Conditioned: the parts' splits come on top of the abandoned first ones.
    EXPECT_GT(runs.one.splits, runs.plain.splits);
    // On two threads the first to run out of parts helps the last: a node both reach at once is
    // split twice, and every node is split at least once.
    EXPECT_GE(runs.two.splits, runs.one.splits);
    EXPECT_LE(runs.two.splits, runs.one.splits + runs.one.splits / 2);
}

// The closure over a searched order (a short search, from the input order of random graphs with
// reliabilities from the corners) against the brute force and the exact failure probability at
// every budget.
TEST(Conditioning, ASearchedOrderKeepsTheExactValue) {
    std::mt19937_64 rng(4409);
    for (int trial = 0; trial < 60; ++trial) {
        const CornerCase c = RandomCornerCase(rng);
        const std::vector<dg::Edge> seq = AsSequence(c.edges);
        if (seq.empty()) continue;
        const std::vector<dg::Edge> searched = dg::SearchedOrder(seq, c.n, c.s, c.t, 2'000);
        FactoringOptions options;
        options.threads = 1;
        FactoringStats stats;
        ExpectExactChances(
            dg::RunClosure(searched, c.n, c.s, c.t, 1, std::uint16_t(c.n), options, stats), c, 1,
            trial);
    }
}

// The engine's sequence for s = 1, t = n at the bound D: pieces as bundles, its order, chains as
// single edges.
std::vector<dg::Edge> EngineSequence(const Graph& g, std::uint16_t D) {
    const auto n = std::uint16_t(g.KAO.size() - 1);
    FactoringStats stats;
    const std::vector<dg::Edge> drawn =
        dg::DrawAllPieces(dg::NearEdges(g, 1, n, D), n, {1, n}, D, {}, stats);
    return dg::ReducedInOrder(dg::DiagramOrder(drawn, n, 1, n, D, {}, stats), n, 1, n, D);
}

// An order the look took for seq, probed at `at`: at most `share` of seq's splits at the probed
// bound, a share at most `growth` times its share at the bound before; and, as the probes
// foretold, fewer than half of seq's splits at the bound D itself, with the same chance there to
// rounding (R and Q).
void ExpectTheLeadTheLookSaw(const std::vector<dg::Edge>& order, const std::vector<dg::Edge>& seq,
                             std::uint16_t n, const dg::Probe& at, double share, double growth,
                             std::uint16_t D) {
    FactoringOptions alone;
    alone.conditionAfterSplits = alone.shareAfterSplits = 0;
    FactoringStats now, before;
    dg::RunClosure(order, n, 1, n, at.bound, at.bound, alone, now);
    dg::RunClosure(order, n, 1, n, at.bound - 1, at.bound - 1, alone, before);
    EXPECT_LE(double(now.splits), share * double(at.splits));
    EXPECT_LE(double(now.splits) * double(at.before),
              growth * double(before.splits) * double(at.splits));
    FactoringStats engine, taken;
    const dg::ClosureRun a = dg::RunClosure(seq, n, 1, n, D, D, alone, engine);
    const dg::ClosureRun b = dg::RunClosure(order, n, 1, n, D, D, alone, taken);
    EXPECT_LT(taken.splits, engine.splits / 2);
    EXPECT_NEAR(b.chances[0].r, a.chances[0].r, 1e-13 * a.chances[0].r);
    EXPECT_NEAR(b.chances[0].q, a.chances[0].q, 1e-13 * a.chances[0].q);
}

// The searched order is taken where its closure at the probed bound is at most half the engine
// order's, a share that has not grown much from the bound before: on a generated graph of 30
// vertices and 60 edges at D = 8 (probed at 6; the whole takes 225 417 splits against 1.36
// million). Not on 50/100 at D = 8 (probed at 6), where it is narrower too but its share grows with
// the bound (and it takes 1.6 times as long at D = 8), nor on 50/85 at D = 10, whose share grows
// too; nor on the 7 x 7 grid, where it is no narrower; never without search steps.
TEST(Conditioning, ASearchedOrderIsTakenWhereItsLeadHolds) {
    const FactoringOptions options;
    struct Case {
        Graph g;
        std::uint16_t D;
        bool narrower, taken;
    };
    const Case cases[] = {{GeneratedGraph(30, 60, 2), 8, true, true},
                          {GeneratedGraph(50, 100, 1), 8, true, false},
                          {GeneratedGraph(50, 85, 1), 10, true, false},
                          {reltest::GridGraph(7, 7, 0.9), 18, false, false}};
    for (const Case& c : cases) {
        const auto n = std::uint16_t(c.g.KAO.size() - 1);
        const std::vector<dg::Edge> seq = EngineSequence(c.g, c.D);
        const std::optional<dg::Probe> at = dg::ProbeBound(seq, n, 1, n, c.D, options);
        ASSERT_TRUE(at) << n << " " << c.D;
        EXPECT_GE(at->splits, dg::ProbeMinSplits);
        EXPECT_LE(at->bound + 2, c.D);
        EXPECT_GT(at->before, 0u);
        EXPECT_LT(at->before, at->splits);
        const std::size_t width = dg::FrontierProfile(seq, n, 1, n).first;
        const std::vector<dg::Edge> searched =
            dg::SearchedOrder(seq, n, 1, n, options.orderSearchSteps);
        EXPECT_EQ(dg::FrontierProfile(searched, n, 1, n).first < width, c.narrower) << n;
        const auto better = dg::NarrowerOrder(seq, n, 1, n, *at, options);
        ASSERT_EQ(better.has_value(), c.taken) << n << " " << c.D;
        if (better) {
            EXPECT_LT(dg::FrontierProfile(*better, n, 1, n).first, width);
            ExpectTheLeadTheLookSaw(*better, seq, n, *at, dg::SearchedOrderShare,
                                    dg::SearchedOrderGrowth, c.D);
        }
        FactoringOptions none = options;
        none.orderSearchSteps = 0;
        EXPECT_FALSE(dg::NarrowerOrder(seq, n, 1, n, *at, none));
    }
}

// The engine takes the searched order on its own for a large calculation: the value of the
// engine's order to rounding, and far fewer splits even with the abandoned start.
TEST(Conditioning, TheEngineTakesASearchedOrderForALargeCalculation) {
    const LookRuns runs = ExpectTheLookKeepsTheValue(GeneratedGraph(30, 60, 2), 8,
                                                     FactoringOptions{}.orderSearchSteps);
    EXPECT_LT(runs.one.splits, runs.plain.splits / 2);
}

// The same edges (by their endpoints and lengths) in any order.
bool SameEdges(std::vector<dg::Edge> a, std::vector<dg::Edge> b) {
    auto key = [](const dg::Edge& e) { return std::tuple(e.u, e.v, e.length, e.p); };
    auto less = [&](const dg::Edge& x, const dg::Edge& y) { return key(x) < key(y); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](const dg::Edge& x, const dg::Edge& y) { return key(x) == key(y); });
}

// Another first-choice order is taken at the look where it takes at most CandidateOrderShare of
// the engine order's splits at the probed bound and its share falls from the bound before: on a
// generated 35/65 graph at D = 8 (probed at 6, 0.28 from 0.31), whose closure at D = 8 then
// takes 0.30 of the splits. Not where the share falls too little (40/70 at D = 10: 0.443 from
// 0.458, and 1.06 times the splits at 10) or grows (50/85 at D = 10); never without search
// steps.
TEST(Conditioning, AnotherFirstChoiceIsTakenWhereItsLeadGrows) {
    const FactoringOptions options;
    struct Case {
        Graph g;
        std::uint16_t D;
        bool taken;
    };
    const Case cases[] = {{GeneratedGraph(35, 65, 2), 8, true},
                          {GeneratedGraph(40, 70, 2), 10, false},
                          {GeneratedGraph(50, 85, 1), 10, false}};
    for (const Case& c : cases) {
        const auto n = std::uint16_t(c.g.KAO.size() - 1);
        const std::vector<dg::Edge> seq = EngineSequence(c.g, c.D);
        const std::optional<dg::Probe> at = dg::ProbeBound(seq, n, 1, n, c.D, options);
        ASSERT_TRUE(at) << n << " " << c.D;
        // None of these is the searched order's case: the candidates decide alone.
        EXPECT_FALSE(dg::NarrowerOrder(seq, n, 1, n, *at, options)) << n;
        const auto other = dg::CandidateAtLook(seq, n, 1, n, *at, options);
        const auto moved = dg::OrderAtLook(seq, n, 1, n, *at, options);
        ASSERT_EQ(other.has_value(), c.taken) << n << " " << c.D;
        ASSERT_EQ(moved.has_value(), c.taken) << n << " " << c.D;
        FactoringOptions none = options;
        none.orderSearchSteps = 0;
        EXPECT_FALSE(dg::CandidateAtLook(seq, n, 1, n, *at, none));
        if (!other) continue;
        EXPECT_TRUE(dg::SameOrder(*other, *moved));
        EXPECT_FALSE(dg::SameOrder(*other, seq));
        EXPECT_TRUE(SameEdges(*other, seq));
        ExpectTheLeadTheLookSaw(*other, seq, n, *at, dg::CandidateOrderShare,
                                dg::CandidateOrderGrowth, c.D);
    }
}

// The engine takes such an order on its own: the value of its first order to rounding, the
// same bits on one thread and on two, and far fewer splits even with the abandoned start.
TEST(Conditioning, TheEngineTakesAnotherFirstChoiceForALargeCalculation) {
    const LookRuns runs = ExpectTheLookKeepsTheValue(GeneratedGraph(35, 65, 2), 8,
                                                     FactoringOptions{}.orderSearchSteps);
    EXPECT_LT(runs.one.splits, runs.plain.splits * 2 / 3);
}

} // namespace
