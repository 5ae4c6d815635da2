#include "reliability/KTerminal.h"

#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/Contract.h"
#include "reliability/CutVertexSplit.h"
#include "reliability/EngineCommon.h"
#include "reliability/PendantTrees.h"
#include "reliability/TerminalEngine.h"
#include "reliability/diagram/Closure.h"
#include "reliability/diagram/DiagramRun.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/SeriesChains.h"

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

// What the engines for three or more terminals take: the largest distance between two of them,
// and the edges that can lie on a route of some pair within the bound (on a simple path between
// two terminals, and near enough to both), in the order to follow.
struct PairSetup {
    std::uint32_t farthest = 0; // the largest distance of a pair (Unreached when one is cut off)
    std::vector<Edge> seq;
};

PairSetup SetUp(const Graph& G, const std::vector<std::uint16_t>& K, std::uint16_t bound,
                const FactoringOptions& options, bool allUncertain, FactoringStats& stats) {
    PairSetup out;
    const std::size_t n = G.KAO.size() - 1;
    std::vector<SearchTree> trees;
    for (std::uint16_t v : K) trees.push_back(BreadthFirst(G, v));
    std::pair<std::uint16_t, std::uint16_t> widest{K[0], K[1]};
    for (std::size_t i = 0; i < K.size(); ++i)
        for (std::size_t j = i + 1; j < K.size(); ++j) {
            const std::uint32_t d = trees[i].distance[K[j]];
            if (d > out.farthest || d == SearchTree::Unreached) widest = {K[i], K[j]};
            out.farthest = std::max(out.farthest, d);
        }
    if (out.farthest == SearchTree::Unreached || out.farthest > bound) return out;
    // An edge u-v matters when it lies on a walk of at most `bound` edges between two different
    // terminals a, b: d(a, u) + 1 + d(v, b) <= bound. The two nearest terminals of each end
    // settle it.
    struct Nearest {
        std::uint64_t best = UINT32_MAX, second = UINT32_MAX;
        std::size_t who = SIZE_MAX;
    };
    std::vector<Nearest> nearest(n + 1);
    for (std::size_t i = 0; i < K.size(); ++i)
        for (std::size_t x = 1; x <= n; ++x) {
            const std::uint64_t d = trees[i].distance[x];
            Nearest& e = nearest[x];
            if (d < e.best) {
                e.second = e.best;
                e.best = d;
                e.who = i;
            } else if (d < e.second) {
                e.second = d;
            }
        }
    for (const Edge& e : InputOrder(G)) {
        const Nearest &a = nearest[e.u], &b = nearest[e.v];
        const std::uint64_t apart =
            a.who != b.who ? a.best + b.best : std::min(a.best + b.second, a.second + b.best);
        if (apart + 1 <= bound) out.seq.push_back(e);
    }
    if (allUncertain)
        for (Edge& e : out.seq) e.p = e.q = 0.5;
    // Up to sixteen terminals the pairs' diagrams in conjunction take an order narrow for all of
    // them (an order made for the farthest pair alone took up to ten times the time on real
    // backbones); the frontier search, for more, takes the farthest pair's, whose candidates do
    // not grow with the terminals.
    if (options.edgeOrder == EdgeOrder::Auto && out.seq.size() > 12)
        out.seq = K.size() < options.frontierSearchTerminals
                      ? TerminalsOrder(out.seq, n, K, stats)
                      : AutoOrder(out.seq, n, widest.first, widest.second, stats, Sweep::Leave);
    // Only edges on simple paths between terminals matter: the blocks on the routes from the
    // first terminal to each other one cover those between any two. They go after the order is
    // chosen, which the near edges around them guide better (one generated graph took four times
    // the splits in the order chosen without them).
    const std::vector<char> onRoutes = EntriesBetweenTerminals(G, K);
    std::erase_if(out.seq, [&](const Edge& e) { return !onRoutes[EdgePosition(G, e.u, e.v)]; });
    return out;
}

// The spread of K over seq: the terminals' pendant trees peeled off, the rest split at a cut
// vertex where one separates them, else by the engine that suits its terminals. A few terminals
// keep the pairs' tuples short; many make the frontier search the cheaper.
TerminalSpread TreesAndRest(const std::vector<Edge>& seq, std::size_t n,
                            const std::vector<std::uint16_t>& K, std::uint16_t lower,
                            std::uint16_t upper, const FactoringOptions& options,
                            FactoringStats& stats) {
    PeeledTerminals peeled = PeelPendantTrees(seq, n, K);
    // For the pairs' diagrams, as for two terminals, pieces without terminals are drawn as
    // bundles, and chains through vertices of degree two and parallel edges of one length as one
    // edge (the frontier search counts every edge as one). The input order keeps every edge.
    if (options.edgeOrder == EdgeOrder::Auto && peeled.terminals.size() >= 2 &&
        peeled.terminals.size() < options.frontierSearchTerminals) {
        peeled.seq =
            DrawAllPieces(std::move(peeled.seq), n, peeled.terminals, upper, options, stats);
        peeled.seq = ReducedInOrder(peeled.seq, n, peeled.terminals, upper);
    }
    TerminalSpread spread;
    if (peeled.terminals.size() == 1) {
        spread.within.assign(std::size_t(upper - lower) + 1, 1.0);
        spread.beyond.assign(spread.within.size(), 0.0);
    } else if (auto split = SplitAtCutVertex(peeled.seq, n, peeled.terminals, peeled.offsets, lower,
                                             upper, options, stats)) {
        spread = std::move(*split);
    } else if (peeled.terminals.size() >= options.frontierSearchTerminals) {
        OffsetsAsPaths(peeled.seq, n, peeled.terminals, peeled.offsets);
        spread =
            DistanceFrontierSpread(peeled.seq, n, peeled.terminals, lower, upper, options, stats);
        ++stats.terminalRuns;
    } else {
        spread = PairDiagramSpread(peeled.seq, n, peeled.terminals, lower, upper, options, stats,
                                   peeled.offsets);
        ++stats.diagramBlocks;
    }
    // Every peeled edge works and the rest holds; or some peeled edge fails, or none does and
    // the rest fails. Both sums keep their terms nonnegative.
    const Chance trees = peeled.trees;
    for (std::size_t j = 0; j < spread.within.size(); ++j) {
        spread.within[j] *= trees.r;
        spread.beyond[j] =
            double(std::min(1.0L, static_cast<long double>(trees.q) +
                                      static_cast<long double>(trees.r) * spread.beyond[j]));
    }
    return spread;
}

PlannedValues ManyTerminals(const Graph& G, const std::vector<std::uint16_t>& K, std::uint16_t lo,
                            std::uint16_t hi, const FactoringOptions& options,
                            FactoringStats& stats) {
    PlannedValues out;
    const std::size_t n = G.KAO.size() - 1;
    const PairSetup setup = SetUp(G, K, hi, options, false, stats);
    if (setup.farthest == SearchTree::Unreached || setup.farthest > hi) return out;
    out.joined = true;
    out.from = std::uint16_t(std::max<std::uint32_t>(setup.farthest, lo));
    // One bound that no path between two terminals can exceed: the classical value.
    if (lo == hi && ClassicalEngineSuits(G, K, lo)) {
        const Chance value = ClassicalTerminalsReliab(G, K, options, stats);
        out.values = {value.r};
        out.failures = {value.q};
        out.constantFrom = out.from;
        return out;
    }
    // No path has more edges than the vertices its edges touch, less one: the spread beyond that
    // is only ever infinite, and larger bounds share the value there.
    std::vector<char> touched(n + 1, 0);
    for (const Edge& e : setup.seq) touched[e.u] = touched[e.v] = 1;
    const auto vertices = std::size_t(std::count(touched.begin(), touched.end(), 1));
    const auto longest = std::uint16_t(vertices - 1);
    const std::uint16_t lower = std::min(out.from, longest), upper = std::min(hi, longest);
    const TerminalSpread spread = TreesAndRest(setup.seq, n, K, lower, upper, options, stats);
    // Bounds from `from` on; beyond the longest path all share its value.
    const std::size_t skip = std::min<std::size_t>(out.from - lower, spread.within.size() - 1);
    out.values.assign(spread.within.begin() + std::ptrdiff_t(skip), spread.within.end());
    out.failures.assign(spread.beyond.begin() + std::ptrdiff_t(skip), spread.beyond.end());
    // The value stops changing where the last spread within the range falls.
    std::size_t size = out.values.size();
    while (size > 1 && out.values[size - 2] == out.values[size - 1] &&
           out.failures[size - 2] == out.failures[size - 1])
        --size;
    out.values.resize(size);
    out.failures.resize(size);
    out.constantFrom = std::uint16_t(out.from + size - 1);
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
        REL_ENSURE(std::abs(out.values[i] + out.failures[i] - 1.0) <= 1e-12, "R and Q add up to 1");
#endif
    return out;
}

QueryResult RunQuery(const Graph& G, const std::vector<std::uint16_t>& terminals, std::uint16_t D,
                     const FactoringOptions& options) {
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
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    Profile profile;
    const std::size_t n = G.KAO.size() - 1;
    // No simple path is longer than n - 1 edges; one terminal has the one value 1 from 0 on.
    const auto top =
        std::uint16_t(std::min<std::size_t>(Dmax.value_or(65535), std::max<std::size_t>(n, 2) - 1));
    const std::uint16_t hi = Distinct(terminals).size() == 1 ? 0 : top;
    const PlannedValues planned = PlanTerminals(G, terminals, 0, hi, options, stats);
    if (!planned.joined) return profile;
    profile.joined = true;
    profile.from = planned.from;
    profile.constantFrom = planned.constantFrom;
    profile.values = planned.values;
    profile.failures = planned.failures;
    REL_ENSURE(profile.from <= profile.constantFrom && !profile.values.empty(),
               "a joined profile has a value from its distance on");
    return profile;
}

ImportanceResult LinkImportance(const Graph& G, const std::vector<std::uint16_t>& terminals,
                                std::uint16_t D, const FactoringOptions& options) {
    const std::vector<std::uint16_t> K = Distinct(terminals);
    if (K.size() == 2) return LinkImportance(G, K[0], K[1], D, options);
    if (K.size() == 1) return LinkImportance(G, K[0], K[0], D, options);
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    const std::size_t n = G.KAO.size() - 1;
    if (K.empty()) throw std::invalid_argument("a query needs terminals");
    for (std::uint16_t v : K)
        if (v < 1 || v > n)
            throw std::invalid_argument("the terminals must be vertices of the graph");
    ImportanceResult out;
    for (const WeightedEdge& e : GraphEdges(G)) out.edges.push_back({e.u, e.v, e.p, FailureOf(e)});
    FactoringStats stats;
    const PairSetup setup = SetUp(G, K, D, options, false, stats);
    if (setup.farthest == SearchTree::Unreached || setup.farthest > D) return out;
    // Under the automatic order chains and parallel edges count as one edge, as for the value;
    // their derivatives go back to the edges they stand for by the chain rule.
    std::vector<Edge> seq = setup.seq;
    std::vector<EdgeSources> sources;
    if (options.edgeOrder == EdgeOrder::Auto)
        seq = ReducedInOrder(setup.seq, n, K, D, &sources);
    else
        for (std::uint32_t i = 0; i < seq.size(); ++i) sources.push_back({{i, 1.0}});
    Chance value = Never;
    const std::vector<double> own =
        seq.empty() ? std::vector<double>{} : PairDiagramDerivatives(seq, n, K, D, options, value);
    std::vector<double> derivative;
    for (long double d : InputDerivatives(own, sources, setup.seq.size()))
        derivative.push_back(double(std::clamp(d, 0.0L, 1.0L)));
    out.reliability = value.r;
    out.unreliability = value.q;
    ImportanceFromDerivatives(setup.seq, derivative, out);
    return out;
}

Polynomial ReliabilityPolynomial(const Graph& G, const std::vector<std::uint16_t>& terminals,
                                 std::uint16_t D, const FactoringOptions& options,
                                 const std::vector<std::uint32_t>& links) {
    const std::vector<std::uint16_t> K = Distinct(terminals);
    if (K.size() == 2) return ReliabilityPolynomial(G, K[0], K[1], D, options, links);
    if (K.size() == 1) return ReliabilityPolynomial(G, K[0], K[0], D, options, links);
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    Polynomial out;
    out.edges = LinkTotal(G, links);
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
    PairSetup setup = SetUp(G, K, D, options, true, stats);
    if (setup.farthest == SearchTree::Unreached || setup.farthest > D) return finish();
    AssignLinks(setup.seq, G, links);
    const std::vector<mpz_class> relevant = PairDiagramCounts(setup.seq, n, K, D, options);
    // The edges on no pair's route within D work or fail freely, link by link.
    Budget budget(options);
    AddFreeLinks(counts, relevant, out.edges - TotalLinks(setup.seq), [&] { budget.Poll(); });
    return finish();
}

} // namespace rel
