// A diagram closure shared with a second thread: the same bits as one thread alone, against the
// brute force, and its errors (short of memory, a stop request) ending the run cleanly.
#include "reliability/diagram/Conditioning.h"
#include "reliability/diagram/EdgeOrders.h"
#include "support.h"

#include <gtest/gtest.h>

#include <random>

using namespace rel;
namespace dg = rel::diagram;

namespace {

using reltest::AsSequence;
using reltest::SameBits;

// Options under which the second thread joins after the first split.
FactoringOptions SharedAtOnce() {
    FactoringOptions options;
    options.threads = 2;
    options.shareAfterSplits = 1;
    return options;
}

// Random graphs (reliabilities from the corners, dense blocks in chains, grids), every budget
// from 1 up: shared at once, each value and failure probability has the bits of the run on one
// thread, and the longest path is the same; the values lie within 1e-12 of the brute force
// where it is cheap (at most 12 uncertain edges).
TEST(SharedClosure, TheSameBitsAsOneThreadAlone) {
    std::mt19937_64 rng(2026);
    int compared = 0;
    for (int trial = 0; trial < 120; ++trial) {
        std::size_t n = 0;
        std::vector<reltest::Edge> edges;
        switch (trial % 3) {
        case 0:
            n = 6 + rng() % 5;
            edges = reltest::RandomEdges(rng, n, 0.5, false, 18);
            for (auto& e : edges) e.p = reltest::CornerReliability(rng);
            break;
        case 1:
            edges = reltest::DenseChain(rng, 2 + rng() % 2, 5, 12, n);
            break;
        default: {
            const int rows = 3 + int(rng() % 2), cols = 3 + int(rng() % 3);
            n = std::size_t(rows * cols);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const auto id = std::uint16_t(r * cols + c + 1);
                    const double p = 0.5 + 0.45 * double(rng() % 100) / 100.0;
                    if (c + 1 < cols) edges.push_back({id, std::uint16_t(id + 1), p});
                    if (r + 1 < rows) edges.push_back({id, std::uint16_t(id + cols), p});
                }
        }
        }
        if (edges.empty()) continue;
        const auto s = std::uint16_t(1), t = std::uint16_t(n);
        const std::vector<dg::Edge> seq = AsSequence(edges);
        const auto hi = std::uint16_t(std::min<std::size_t>(edges.size(), 3 * n));
        FactoringOptions alone;
        alone.threads = 1;
        FactoringStats stats;
        const auto one = dg::RunClosure(seq, n, s, t, 1, hi, alone, stats);
        const auto two = dg::RunClosure(seq, n, s, t, 1, hi, SharedAtOnce(), stats);
        ASSERT_EQ(two.longest, one.longest) << "trial " << trial;
        ASSERT_EQ(two.chances.size(), one.chances.size()) << "trial " << trial;
        std::size_t uncertain = 0;
        for (const auto& e : edges) uncertain += e.p != 0.0 && e.p != 1.0;
        for (std::size_t i = 0; i < one.chances.size(); ++i) {
            ASSERT_TRUE(SameBits(two.chances[i].r, one.chances[i].r)) << "trial " << trial;
            ASSERT_TRUE(SameBits(two.chances[i].q, one.chances[i].q)) << "trial " << trial;
            if (uncertain <= 12) {
                ASSERT_NEAR(two.chances[i].r,
                            reltest::BruteForce(n, edges, s, t, std::uint32_t(1 + i)), 1e-12)
                    << "trial " << trial << " budget " << 1 + i;
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

// The 5 x 5 grid at D = 16 makes some thousands of splits. Shared at once, a budget too small
// somewhere along the way ends the run with MemoryLimitExceeded, whichever thread meets it, and
// a larger one gives the value of one thread alone; a stop requested at the first split, as the
// second thread starts, ends it with CalculationCancelled, even where the second thread does the
// rest of the work before the first looks at the stop again. Neither leaves the second thread
// running (the sanitizer builds would see it use freed memory).
TEST(SharedClosure, ErrorsEndTheRunWithTheSecondThread) {
    const auto grid = reltest::GridGraph(5, 5, 0.9);
    const std::vector<dg::Edge> seq = dg::NearEdges(grid, 1, 25, 16);
    FactoringOptions alone;
    alone.threads = 1;
    FactoringStats stats;
    const auto reference = dg::RunClosure(seq, 25, 1, 25, 16, 16, alone, stats);
    ASSERT_GT(stats.splits, 4000u);
    int failed = 0, finished = 0;
    for (std::size_t kib = 64; kib <= 64 * 1024; kib *= 2) {
        FactoringOptions tight = SharedAtOnce();
        tight.memoryBytes = kib << 10;
        try {
            const auto run = dg::RunClosure(seq, 25, 1, 25, 16, 16, tight, stats);
            EXPECT_TRUE(SameBits(run.chances[0].r, reference.chances[0].r)) << kib;
            ++finished;
        } catch (const MemoryLimitExceeded&) {
            ++failed;
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(finished, 0);

    std::stop_source stop;
    FactoringOptions stopped = SharedAtOnce();
    stopped.stop = stop.get_token();
    EXPECT_THROW(dg::RunClosure(seq, 25, 1, 25, 16, 16, stopped, stats, 1,
                                [&](const dg::ClosureRun&) { stop.request_stop(); }),
                 CalculationCancelled);
}

} // namespace
