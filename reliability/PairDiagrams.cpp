// Several terminals by the conjunction of the pairs' bounded path diagrams.
#include "reliability/Contract.h"
#include "reliability/EngineCommon.h"
#include "reliability/TerminalEngine.h"
#include "reliability/diagram/Closure.h"
#include "reliability/diagram/Conjunction.h"
#include "reliability/diagram/PathBuilder.h"
#include "reliability/diagram/Zdd.h"

#include <algorithm>

namespace rel {

using namespace diagram;

namespace {

// Each pair's diagram of the paths of at most first[k]..top[k] edges over seq (pair k of the
// pairs (i, j), i < j, in order), a root per bound.
std::vector<std::vector<std::uint32_t>>
PairDiagrams(const std::vector<Edge>& seq, std::size_t n, const std::vector<std::uint16_t>& K,
             const std::vector<std::uint16_t>& first, const std::vector<std::uint16_t>& top,
             Zdd& zdd, Budget& budget, FactoringStats& stats) {
    std::vector<std::vector<std::uint32_t>> roots;
    // k is never reset by the inner loop, so it numbers the pairs straight through: for four
    // terminals (0,1) is 0, (0,3) is 2, (1,2) is 3 and (2,3) is 5. The roots come out in that
    // order, and first, top and each scenario must be laid out the same way.
    for (std::size_t i = 0, k = 0; i < K.size(); ++i)
        for (std::size_t j = i + 1; j < K.size(); ++j, ++k) {
            // The search state is new for each pair, but all diagrams go into the one zdd, which
            // the conjunction later needs to combine them.
            PathBuilder builder(seq, n, K[i], K[j], top[k], budget, stats);
            roots.push_back(builder.Build(first[k], zdd));
        }
    return roots;
}

// The same bound for every pair.
std::vector<std::vector<std::uint32_t>> PairDiagrams(const std::vector<Edge>& seq, std::size_t n,
                                                     const std::vector<std::uint16_t>& K,
                                                     std::uint16_t bound, Zdd& zdd, Budget& budget,
                                                     FactoringStats& stats) {
    // Used as both first and top, so each pair gets a single root; three terminals give three
    // entries.
    const std::vector<std::uint16_t> each(K.size() * (K.size() - 1) / 2, bound);
    return PairDiagrams(seq, n, K, each, each, zdd, budget, stats);
}

} // namespace

// Gives one Chance per scenario, in the order of bounds. Every scenario is read from the same pair
// diagrams, built once over the whole range its bounds span, so a further scenario costs only its
// closure and conjunction.
std::vector<Chance> PairDiagramValues(const std::vector<Edge>& seq, std::size_t n,
                                      const std::vector<std::uint16_t>& K,
                                      const std::vector<std::vector<int>>& bounds,
                                      const FactoringOptions& options, FactoringStats& stats) {
    const std::size_t m = seq.size(), pairs = K.size() * (K.size() - 1) / 2;
    // Each pair's range of bounds; no path is longer than the edges' lengths together.
    const std::size_t longest = TotalLength(seq);
    std::vector<std::uint16_t> first(pairs, UINT16_MAX), top(pairs, 0);
    for (const auto& scenario : bounds) {
        REL_ENSURE(scenario.size() == pairs, "a bound for every pair");
        for (std::size_t k = 0; k < pairs; ++k) {
            // Negative bounds count as 0 and large ones as the longest possible path, so the range
            // fits 16 bits. With longest 9, the bounds 4, 12 and -1 become 4, 9 and 0, and the
            // pair's range is 0 to 9.
            const auto b = std::uint16_t(
                std::clamp<long>(scenario[k], 0, long(std::min<std::size_t>(longest, UINT16_MAX))));
            first[k] = std::min(first[k], b);
            top[k] = std::max(top[k], b);
        }
    }
    // Matters only without scenarios: first would still be 65535 above a top of 0, an inverted
    // range.
    for (std::size_t k = 0; k < pairs; ++k) first[k] = std::min(first[k], top[k]);
    std::vector<Chance> out;
    // Outlives run, because the peak is read after the diagram is gone.
    Budget budget(options);
    auto run = [&] {
        out.clear();
        Zdd zdd(budget);
        const auto roots = PairDiagrams(seq, n, K, first, top, zdd, budget, stats);
        // Read before closure and conjunction work in the same zdd, so that their growth can be
        // counted apart: size 102 here and 152 at the end give 100 path nodes and 50 closure
        // nodes.
        const std::size_t pathNodes = zdd.size() - 2;
        stats.nodes += pathNodes;
        Closure closure(zdd, seq, budget, stats);
        Conjunction conjunction(zdd, seq, budget, stats);
        for (const auto& scenario : bounds) {
            Conjunction::Tuple tuple;
            for (std::size_t k = 0; k < pairs; ++k) {
                // Tests the bound as given, since the clamped one no longer tells -1 from 0. Such
                // a pair can't be joined, but it keeps its place in the tuple.
                if (scenario[k] < 0) {
                    tuple.push_back(Bottom);
                    continue;
                }
                // Roots are indexed from first[k]: with a range of 2 to 9, bound 4 takes root 2
                // and bound 12 takes root 7. The index can't go negative, as first[k] is at most
                // every clamped bound.
                const auto b = std::min<long>(scenario[k], top[k]);
                tuple.push_back(closure.Settle(roots[k][std::size_t(b - first[k])]));
            }
            const Chance value = conjunction.Value(conjunction.Root(std::move(tuple)));
            // Rounding can carry a sum just past 1.
            out.push_back({std::min(value.r, 1.0), std::min(value.q, 1.0)});
        }
        stats.closureNodes += zdd.size() - 2 - pathNodes;
        zdd.Report(stats);
    };
    RunForLevels(m, run);
    stats.peakBytes = std::max(stats.peakBytes, budget.peak());
    return out;
}

// Entry d - lo of the result belongs to bound d. Offsets, one per terminal, shorten a pair's bound
// by both its ends: at d = 5, offsets 2 and 1 leave 2, while 4 and 2 leave -1, a pair that fails.
TerminalSpread PairDiagramSpread(const std::vector<Edge>& seq, std::size_t n,
                                 const std::vector<std::uint16_t>& K, std::uint16_t lo,
                                 std::uint16_t hi, const FactoringOptions& options,
                                 FactoringStats& stats, const std::vector<std::uint16_t>& offsets) {
    std::vector<std::vector<int>> bounds;
    // An int, because a 16-bit d would wrap at hi = 65535 and never end the loop.
    for (int d = lo; d <= hi; ++d) {
        std::vector<int>& scenario = bounds.emplace_back();
        for (std::size_t i = 0; i < K.size(); ++i)
            for (std::size_t j = i + 1; j < K.size(); ++j)
                scenario.push_back(offsets.empty() ? d : d - offsets[i] - offsets[j]);
    }
    TerminalSpread out;
    for (const Chance& value : PairDiagramValues(seq, n, K, bounds, options, stats)) {
        out.within.push_back(value.r);
        // Taken as calculated, not as 1 - r, which would lose a very small failure probability to
        // cancellation.
        out.beyond.push_back(value.q);
    }
    return out;
}

std::vector<mpz_class> PairDiagramCounts(const std::vector<Edge>& seq, std::size_t n,
                                         const std::vector<std::uint16_t>& K, std::uint16_t D,
                                         const FactoringOptions& options) {
    // A larger D admits no further path, so the search need not carry budgets above the total
    // length.
    const auto top = std::uint16_t(std::min<std::size_t>(D, TotalLength(seq)));
    FactoringStats stats;
    Budget budget(options);
    std::vector<mpz_class> counts;
    auto run = [&] {
        Zdd zdd(budget);
        const auto roots = PairDiagrams(seq, n, K, top, zdd, budget, stats);
        Closure closure(zdd, seq, budget, stats);
        Conjunction conjunction(zdd, seq, budget, stats);
        Conjunction::Tuple tuple;
        // Each pair has one root here, so back() is the one at top.
        for (const auto& r : roots) tuple.push_back(closure.Settle(r.back()));
        counts = conjunction.Counts(conjunction.Root(std::move(tuple)), 0);
    };
    RunForLevels(seq.size(), run);
    return counts;
}

std::vector<double> PairDiagramDerivatives(const std::vector<Edge>& seq, std::size_t n,
                                           const std::vector<std::uint16_t>& K, std::uint16_t D,
                                           const FactoringOptions& options, Chance& value) {
    const auto top = std::uint16_t(std::min<std::size_t>(D, TotalLength(seq)));
    FactoringStats stats;
    Budget budget(options);
    std::vector<double> derivative;
    auto run = [&] {
        Zdd zdd(budget);
        const auto roots = PairDiagrams(seq, n, K, top, zdd, budget, stats);
        Conjunction conjunction(zdd, seq, budget, stats);
        // Switched on before Root and Value do any work, so that their visits are on record for
        // Derivatives.
        conjunction.RecordVisits();
        Conjunction::Tuple tuple;
        // The roots go in unsettled: Settle applies edges of reliability 0 and 1, yet the value
        // can still have a derivative at such an edge.
        for (const auto& r : roots) tuple.push_back(r.back());
        tuple = conjunction.Root(std::move(tuple));
        value = conjunction.Value(tuple);
        derivative = conjunction.Derivatives(tuple);
    };
    RunForLevels(seq.size(), run);
    return derivative;
}

} // namespace rel
