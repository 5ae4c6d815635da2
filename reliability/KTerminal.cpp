#include "reliability/KTerminal.h"

#include "graph/GraphOperations.h"
#include "reliability/Contract.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/Closure.h"
#include "reliability/diagram/Conjunction.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/PathBuilder.h"
#include "reliability/diagram/Zdd.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <utility>

namespace rel {

using namespace diagram;

std::vector<std::uint16_t> AllVertices(const Graph& G) {
    std::vector<std::uint16_t> all;
    for (std::size_t v = 1; v < G.KAO.size(); ++v) all.push_back(std::uint16_t(v));
    return all;
}

namespace {

// The terminals once each, in the order first given.
std::vector<std::uint16_t> Distinct(const std::vector<std::uint16_t>& terminals) {
    std::vector<std::uint16_t> out;
    std::set<std::uint16_t> seen;
    for (std::uint16_t v : terminals)
        if (seen.insert(v).second) out.push_back(v);
    return out;
}

// What the pairs of three or more terminals share: the distances between them, the edges that
// can lie on a route of some pair within the bound, in the order the diagrams take them.
struct PairSetup {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    std::uint32_t farthest = 0; // the largest distance of a pair (Unreached when one is cut off)
    std::vector<Edge> seq;
};

PairSetup SetUp(const Graph& G, const std::vector<std::uint16_t>& K, std::uint16_t bound,
                EdgeOrder order, bool allUncertain, FactoringStats& stats) {
    PairSetup out;
    const std::size_t n = G.KAO.size() - 1;
    std::vector<SearchTree> trees;
    for (std::uint16_t v : K) trees.push_back(BreadthFirst(G, v));
    std::pair<std::uint16_t, std::uint16_t> widest{K[0], K[1]};
    for (std::size_t i = 0; i < K.size(); ++i)
        for (std::size_t j = i + 1; j < K.size(); ++j) {
            out.pairs.emplace_back(K[i], K[j]);
            const std::uint32_t d = trees[i].distance[K[j]];
            if (d > out.farthest || d == SearchTree::Unreached) widest = {K[i], K[j]};
            out.farthest = std::max(out.farthest, d);
        }
    if (out.farthest == SearchTree::Unreached || out.farthest > bound) return out;
    // An edge matters when it lies on a walk of at most `bound` edges between some pair.
    for (const Edge& e : InputOrder(G)) {
        bool near = false;
        for (std::size_t i = 0; i < K.size() && !near; ++i)
            for (std::size_t j = i + 1; j < K.size() && !near; ++j) {
                const auto& a = trees[i].distance;
                const auto& b = trees[j].distance;
                const std::uint64_t x = std::uint64_t(a[e.u]) + b[e.v];
                const std::uint64_t y = std::uint64_t(a[e.v]) + b[e.u];
                near = std::min(x, y) + 1 <= bound;
            }
        if (near) out.seq.push_back(e);
    }
    if (allUncertain)
        for (Edge& e : out.seq) e.p = e.q = 0.5;
    if (order == EdgeOrder::Auto && out.seq.size() > 12)
        out.seq = AutoOrder(out.seq, n, widest.first, widest.second, stats);
    return out;
}

// Each pair's path diagram over the shared order, a root per budget first..top.
std::vector<std::vector<std::uint32_t>> BuildPairs(const PairSetup& setup, std::size_t n,
                                                   std::uint16_t first, std::uint16_t top,
                                                   Zdd& zdd, Budget& budget,
                                                   FactoringStats& stats) {
    std::vector<std::vector<std::uint32_t>> roots;
    for (const auto& [a, b] : setup.pairs) {
        PathBuilder builder(setup.seq, n, a, b, top, budget, stats);
        roots.push_back(builder.Build(first, zdd));
    }
    return roots;
}

PlannedValues ManyTerminals(const Graph& G, const std::vector<std::uint16_t>& K, std::uint16_t lo,
                            std::uint16_t hi, const FactoringOptions& options,
                            FactoringStats& stats) {
    PlannedValues out;
    const std::size_t n = G.KAO.size() - 1;
    const PairSetup setup = SetUp(G, K, hi, options.edgeOrder, false, stats);
    if (setup.farthest == SearchTree::Unreached || setup.farthest > hi) return out;
    out.joined = true;
    out.from = std::uint16_t(std::max<std::uint32_t>(setup.farthest, lo));
    // Terminals joined within hi have edges, and no path has more edges than there are.
    const std::size_t m = setup.seq.size();
    const auto first = std::uint16_t(std::min<std::size_t>(out.from, m));
    const auto top = std::uint16_t(std::min<std::size_t>(hi, m));

    Budget budget(options);
    auto run = [&] {
        Zdd zdd(budget);
        const auto roots = BuildPairs(setup, n, first, top, zdd, budget, stats);
        const std::size_t pathNodes = zdd.size() - 2;
        stats.nodes += pathNodes;
        Closure closure(zdd, setup.seq, budget, stats);
        std::uint32_t longest = 0;
        for (const auto& r : roots) longest = std::max<std::uint32_t>(longest, closure.Longest(r.back()));
        out.constantFrom = std::uint16_t(std::clamp<std::uint32_t>(longest, out.from, hi));
        Conjunction conjunction(zdd, setup.seq, budget, stats);
        for (std::uint32_t d = out.from; d <= out.constantFrom; ++d) {
            Conjunction::Tuple tuple;
            for (const auto& r : roots)
                tuple.push_back(closure.Settle(r[std::min<std::uint32_t>(d, top) - first]));
            const Chance value = conjunction.Value(Conjunction::Canonical(std::move(tuple)));
            out.values.push_back(std::min(value.r, 1.0));
            out.failures.push_back(std::min(value.q, 1.0));
        }
        stats.closureNodes += zdd.size() - 2 - pathNodes;
        zdd.Report(stats);
    };
    RunForLevels(m, run);
    stats.peakBytes = std::max(stats.peakBytes, budget.peak());
    ++stats.diagramBlocks;
    return out;
}

} // namespace

PlannedValues PlanTerminals(const Graph& G, const std::vector<std::uint16_t>& terminals,
                            std::uint16_t lo, std::uint16_t hi, const FactoringOptions& options,
                            FactoringStats* stats) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    const std::vector<std::uint16_t> K = Distinct(terminals);
    const std::size_t n = G.KAO.size() - 1;
    if (K.empty()) return {};
    for (std::uint16_t v : K)
        if (v < 1 || v > n) return {};
    if (K.size() <= 2) return PlanQuery(G, K.front(), K.back(), lo, hi, options, stats);
    FactoringStats local;
    PlannedValues out = ManyTerminals(G, K, lo, hi, options, stats ? *stats : local);
    REL_ENSURE(!out.joined || out.values.size() == std::size_t(out.constantFrom - out.from) + 1,
               "one value per bound");
#if REL_CHECKS
    for (std::size_t i = 0; i < out.values.size(); ++i)
        REL_ENSURE(std::abs(out.values[i] + out.failures[i] - 1.0) <= 1e-12,
                   "R and Q add up to 1");
#endif
    return out;
}

QueryResult RunQuery(const Graph& G, const std::vector<std::uint16_t>& terminals,
                     std::uint16_t D, const FactoringOptions& options) {
    QueryResult result;
    const auto start = std::chrono::steady_clock::now();
    const PlannedValues planned = PlanTerminals(G, terminals, D, D, options, &result.stats);
    result.chainBlocks = planned.chainBlocks;
    result.reliability = planned.at(D);
    result.unreliability = planned.failureAt(D);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

Profile ReliabilityProfile(const Graph& G, const std::vector<std::uint16_t>& terminals,
                           std::optional<std::uint16_t> Dmax, const FactoringOptions& options,
                           FactoringStats* stats) {
    const std::vector<std::uint16_t> K = Distinct(terminals);
    if (K.size() == 2) return ReliabilityProfile(G, K[0], K[1], Dmax, options, stats);
    if (K.size() == 1) return ReliabilityProfile(G, K[0], K[0], Dmax, options, stats);
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    Profile profile;
    const std::size_t n = G.KAO.size() - 1;
    if (K.empty()) return profile;
    // No simple path is longer than n - 1 edges.
    const auto top =
        std::uint16_t(std::min<std::size_t>(Dmax.value_or(65535), std::max<std::size_t>(n, 2) - 1));
    const PlannedValues planned = PlanTerminals(G, K, 0, top, options, stats);
    if (!planned.joined) return profile;
    profile.joined = true;
    profile.from = planned.from;
    profile.constantFrom = planned.constantFrom;
    profile.values = planned.values;
    profile.failures = planned.failures;
    return profile;
}

Polynomial ReliabilityPolynomial(const Graph& G, const std::vector<std::uint16_t>& terminals,
                                 std::uint16_t D, const FactoringOptions& options) {
    const std::vector<std::uint16_t> K = Distinct(terminals);
    if (K.size() == 2) return ReliabilityPolynomial(G, K[0], K[1], D, options);
    if (K.size() == 1) return ReliabilityPolynomial(G, K[0], K[0], D, options);
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    Polynomial out;
    out.edges = G.FO.size() / 2;
    std::vector<mpz_class> counts(out.edges + 1, 0);
    auto finish = [&] {
        for (const auto& c : counts) out.counts.push_back(c.get_str());
        return out;
    };
    const std::size_t n = G.KAO.size() - 1;
    if (K.empty()) return finish();
    for (std::uint16_t v : K)
        if (v < 1 || v > n) return finish();
    FactoringStats stats;
    // Every edge counts as uncertain: the counts belong to the graph, not to its reliabilities.
    const PairSetup setup = SetUp(G, K, D, options.edgeOrder, true, stats);
    if (setup.farthest == SearchTree::Unreached || setup.farthest > D) return finish();
    const std::size_t m = setup.seq.size();
    const auto top = std::uint16_t(std::min<std::size_t>(D, m));
    Budget budget(options);
    auto run = [&] {
        Zdd zdd(budget);
        const auto roots = BuildPairs(setup, n, top, top, zdd, budget, stats);
        Closure closure(zdd, setup.seq, budget, stats);
        Conjunction conjunction(zdd, setup.seq, budget, stats);
        Conjunction::Tuple tuple;
        for (const auto& r : roots) tuple.push_back(closure.Settle(r.back()));
        const std::vector<mpz_class> relevant =
            conjunction.Counts(Conjunction::Canonical(std::move(tuple)), 0);
        // The edges on no pair's route within D work or fail freely.
        const std::vector<mpz_class> freeRow = BinomialRow(out.edges - m);
        for (std::size_t k = 0; k < relevant.size(); ++k)
            for (std::size_t j = 0; j < freeRow.size(); ++j)
                counts[k + j] += relevant[k] * freeRow[j];
    };
    RunForLevels(m, run);
    return finish();
}

} // namespace rel
