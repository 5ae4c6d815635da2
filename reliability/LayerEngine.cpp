// The layer engine for small dense graphs: the breadth-first layers from s, summed over all
// their possible shapes.
#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/EngineCommon.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace rel {
namespace {

// The largest edge count of a simple s-t path of at most hi edges in G (0 when there is none),
// whatever the edges' reliabilities: the budgets from there on share one value. Over the vertex
// sets of the paths from s, as bit masks; G has at most LayerEngineMaxVertices vertices.
std::uint16_t LongestPath(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint32_t hi,
                          Budget& budget) {
    const std::size_t n = G.KAO.size() - 1;
    std::vector<std::uint32_t> adjacent(n, 0);
    for (std::size_t u = 1; u <= n; ++u)
        for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j)
            adjacent[u - 1] |= std::uint32_t(1) << (G.FO[j] - 1);
    // ends[mask]: the vertices at which some simple path from s over exactly the set mask ends.
    const std::uint32_t sBit = std::uint32_t(1) << (s - 1), tBit = std::uint32_t(1) << (t - 1);
    std::vector<std::uint32_t> ends(std::size_t(1) << n, 0);
    ends[sBit] = sBit;
    std::uint32_t longest = 0;
    for (std::uint32_t mask = 0; mask < ends.size(); ++mask) {
        if (ends[mask] == 0) continue;
        budget.Poll();
        const auto length = std::uint32_t(std::popcount(mask)) - 1;
        if (ends[mask] & tBit) longest = std::max(longest, length);
        if (length >= hi) continue;
        // A path goes on from any end but t.
        for (std::uint32_t rest = ends[mask] & ~tBit; rest != 0; rest &= rest - 1) {
            const auto v = std::size_t(std::countr_zero(rest));
            for (std::uint32_t next = adjacent[v] & ~mask; next != 0; next &= next - 1)
                ends[mask | (next & -next)] |= next & -next;
        }
    }
    return std::uint16_t(longest);
}

} // namespace

bool LayerEngineSuits(const Graph& G) {
    const std::size_t n = G.KAO.size() - 1;
    const std::size_t m = G.FO.size() / 2;
    // The work grows as 4^n; below it the diagram engine is fast anyway, above it the diagrams
    // of dense graphs are what explode.
    return n <= LayerEngineMaxVertices && n >= 6 && m >= 2 * n;
}

BudgetValues LayerReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                         std::uint16_t hi, const FactoringOptions& options, FactoringStats& stats) {
    const std::size_t n = G.KAO.size() - 1;
    Budget budget(options);
    BudgetValues out;
    out.lo = lo;

    // log q per vertex pair: 0 for no edge, -inf for an edge that surely works. From q itself
    // where p is large, which keeps its relative precision where 1 - p has lost it; from p where
    // it is small, where q rounds to 1 and its log to 0 (p = 1e-300 would count as no edge).
    std::vector<double> logFail(n * n, 0.0);
    for (std::size_t u = 1; u <= n; ++u)
        for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j)
            logFail[(u - 1) * n + (G.FO[j] - 1)] =
                G.P[j] < 0.5 ? std::log1p(-G.P[j]) : std::log(FailureOf(G, j));
    const SearchTree toT = BreadthFirst(G, t);

    // A state is the set of vertices not yet reached that may still matter, and the last layer
    // (only its vertices with an edge to such a vertex); its value is the probability of the
    // layers so far.
    using Mask = std::uint32_t;
    std::unordered_map<std::uint64_t, double> layer, next;
    const Mask sBit = Mask(1) << (s - 1), tBit = Mask(1) << (t - 1);
    Mask all = 0;
    for (std::size_t v = 0; v < n; ++v) all |= Mask(1) << v;
    layer[std::uint64_t(all & ~sBit) << 32 | sBit] = 1.0;

    const std::uint32_t top = std::min<std::uint32_t>(hi, std::uint32_t(n - 1));
    std::vector<double> exactly(top + 1, 0.0); // P(the s-t distance is k)
    // P(t is not reached within top layers), summed from the shapes that end without it: the
    // failure probabilities come from here, not from 1 - R.
    double never = 0.0;
    std::vector<std::uint16_t> candidates;
    std::vector<double> works, fails;
    std::vector<Mask> neighbours(n, 0);
    for (std::size_t u = 0; u < n; ++u)
        for (std::size_t v = 0; v < n; ++v)
            if (logFail[u * n + v] != 0.0) neighbours[u] |= Mask(1) << v;
    for (std::uint32_t i = 0; i < top && !layer.empty(); ++i) {
        next.clear();
        const std::uint32_t left = top - i - 1; // layers left after the next one
        // Vertices other than t that could not reach t within the layers left after the next.
        Mask farAfter = 0;
        for (std::size_t v = 0; v < n; ++v)
            if (Mask(1) << v != tBit && (left == 0 || toT.distance[v + 1] > left - 1))
                farAfter |= Mask(1) << v;
        for (const auto& [key, probability] : layer) {
            budget.Poll();
            const Mask unreached = Mask(key >> 32), last = Mask(key);
            // Each unreached vertex joins the next layer when an edge from the last layer works.
            candidates.clear();
            works.clear();
            fails.clear();
            double towardT = 0.0, missT = 1.0;
            for (std::size_t v = 0; v < n; ++v) {
                if (!(unreached >> v & 1)) continue;
                double sum = 0.0;
                for (std::size_t u = 0; u < n; ++u)
                    if (last >> u & 1) sum += logFail[u * n + v];
                if (sum == 0.0) continue;
                if (Mask(1) << v == tBit) {
                    towardT = -std::expm1(sum);
                    missT = std::exp(sum);
                    continue;
                }
                if (toT.distance[v + 1] > left) continue; // too far from t to matter
                candidates.push_back(std::uint16_t(v));
                works.push_back(-std::expm1(sum));
                fails.push_back(std::exp(sum));
            }
            if (towardT > 0.0) exactly[i + 1] += probability * towardT;
            // t stays out of the next layer: its edges from the last layer all fail.
            const double base = probability * missT;
            if (left == 0 || candidates.empty()) {
                never += base;
                continue;
            }
            if (base == 0.0) continue;
            // No candidate joins: the layers end without t.
            double none = base;
            for (double f : fails) none *= f;
            never += none;
            // t not in the next layer: every subset of the candidates, by a running product.
            const std::size_t k = candidates.size();
            if (k > 30) throw MemoryLimitExceeded(budget.limit());
            const std::uint32_t limit = std::uint32_t(1) << k;
            for (std::uint32_t subset = 1; subset < limit; ++subset) {
                double value = base;
                Mask layerBits = 0;
                for (std::size_t c = 0; c < k; ++c) {
                    if (subset >> c & 1) {
                        value *= works[c];
                        layerBits |= Mask(1) << candidates[c];
                    } else {
                        value *= fails[c];
                    }
                }
                if (value == 0.0) continue;
                // Vertices that can no longer matter leave the state.
                const Mask rest = unreached & ~layerBits & ~farAfter;
                Mask useful = 0;
                for (std::size_t c = 0; c < k; ++c)
                    if ((layerBits >> candidates[c] & 1) && (neighbours[candidates[c]] & rest))
                        useful |= Mask(1) << candidates[c];
                if (useful == 0) {
                    never += value; // nothing left that leads to t
                    continue;
                }
                const std::uint64_t nextKey = std::uint64_t(rest) << 32 | useful;
                auto [it, inserted] = next.try_emplace(nextKey, 0.0);
                if (inserted) {
                    budget.Charge(64);
                    ++stats.states;
                }
                it->second += value;
            }
        }
        budget.Release(layer.size() * 64);
        layer.swap(next);
    }
    // Shapes still open when the layers ran out (no layer at all under a budget of 0) never
    // reached t.
    for (const auto& [key, probability] : layer) never += probability;
    budget.Release(layer.size() * 64);

    // The value stops growing at the last distance with a positive probability, but the
    // contract asks for the longest path: edges of reliability 0 (or underflowing ones) may
    // leave long paths that never work.
    const std::uint32_t longest = LongestPath(G, s, t, hi, budget);
    out.longest = std::uint16_t(longest);
    double total = 0.0;
    for (std::uint32_t k = 1; k < lo && k <= top; ++k) total += exactly[k];
    const std::uint32_t last = std::max<std::uint32_t>(lo, std::min<std::uint32_t>(hi, longest));
    // Q(w) = never + P(the distance is from w + 1 to top): suffix sums, smallest terms first.
    std::vector<double> beyond(top + 2, never);
    for (std::uint32_t k = top; k >= 1; --k) beyond[k] = beyond[k + 1] + exactly[k];
    for (std::uint32_t w = lo; w <= last; ++w) {
        if (w <= top && w >= 1) total += exactly[w];
        out.values.push_back(std::min(total, 1.0));
        out.failures.push_back(std::min(w < top ? beyond[w + 1] : never, 1.0));
    }
    stats.peakBytes = std::max(stats.peakBytes, budget.peak());
    ++stats.layerBlocks;
    return out;
}

} // namespace rel
