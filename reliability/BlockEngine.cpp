#include "reliability/BlockEngine.h"

#include "graph/GraphOperations.h"
#include "reliability/Contract.h"
#include "reliability/PathEnumeration.h"
#include "reliability/PathFactoring.h"
#include "reliability/Pinch.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include <vector>

namespace rel {
namespace {

// Whether G has at most maxPaths s-t paths of at most hi edges, found within maxSteps steps of
// a depth-first walk (false when the walk would take longer).
bool FewPaths(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t hi,
              std::size_t maxPaths, std::size_t maxSteps) {
    std::size_t paths = 0, steps = 0;
    return WalkPaths(
        G, s, t, hi, [&] { return ++steps <= maxSteps; },
        [&](const massiv&) { return ++paths <= maxPaths; });
}

// The factoring behind the seam: one bounded run at hi also answers every budget from the
// longest path length up; the budgets below it get a run each.
BudgetValues FactoredBudgets(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                             std::uint16_t hi, const FactoringOptions& options,
                             FactoringStats& stats) {
    FactoringOptions factoring = options;
    if (options.method == Method::Diagram) factoring.method = Method::Factoring;
    BudgetValues out;
    out.lo = lo;
    std::uint16_t longest = 0;
    const Chance atTop = FactorPaths(G, s, t, hi, factoring, stats, longest);
    out.longest = longest;
    auto add = [&](Chance value) {
        out.values.push_back(value.r);
        out.failures.push_back(value.q);
    };
    for (std::uint32_t w = lo; w < longest; ++w) {
        std::uint16_t ignored = 0;
        add(FactorPaths(G, s, t, std::uint16_t(w), factoring, stats, ignored));
    }
    add(atTop);
    return out;
}

// Brings an engine's result into the contract's shape and checks what it promises. An engine
// may report the longest path below lo (or 0 for none): the budgets from lo on then share the
// one value R(lo). The values run exactly to longest.
BudgetValues Checked(BudgetValues out, std::uint16_t lo, std::uint16_t hi) {
    REL_ENSURE(out.lo == lo, "an engine's values start at the lowest budget");
    REL_ENSURE(out.longest <= hi, "no path is longer than the largest budget");
    (void)hi;
    REL_ENSURE(!out.values.empty(), "an engine gives at least one value");
    REL_ENSURE(out.failures.size() == out.values.size(), "a failure probability per value");
    out.longest = std::max(out.longest, lo);
    const std::size_t size = std::size_t(out.longest - lo) + 1;
    for (auto* v : {&out.values, &out.failures}) {
        if (v->size() > size) v->resize(size);
        if (v->size() < size) v->resize(size, v->back());
    }
#if REL_CHECKS
    for (std::size_t i = 0; i < size; ++i) {
        const double r = out.values[i], q = out.failures[i];
        REL_ENSURE(r >= 0.0 && r <= 1.0 && q >= 0.0 && q <= 1.0, "a value is a probability");
        REL_ENSURE(i == 0 || r >= out.values[i - 1] * (1 - 1e-12),
                   "the value does not fall as the budget grows");
        REL_ENSURE(i == 0 || q <= out.failures[i - 1] * (1 + 1e-12),
                   "the failure probability does not grow with the budget");
        REL_ENSURE(std::fabs(r + q - 1.0) <= 1e-12, "R and Q add up to 1");
    }
#endif
    return out;
}

// The budgets lo..hi of a diagram calculation whose look asked for the pinch (PinchWanted): the
// classical value, then the values up to the bounds PinchSearch tries. The budgets up to the
// bound d that closes it take their own values, the rest d's. Where it does not close below hi,
// or the classical engine finds no room in a quarter of the memory, the whole calculation runs as
// it would have. A bound below that finds no room ends the calculation with
// MemoryLimitExceeded: where the look asks, the closure still grows with the bound, and the
// whole would only fail later (germany50's link importance at p = 0.999 and D = 25 in
// 1 500 MiB, pinched the same way: after 14.5 s instead of 48 s).
BudgetValues Pinched(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                     std::uint16_t hi, const FactoringOptions& options, FactoringStats& stats,
                     const PinchWanted& wanted) {
    std::optional<MemoryPool> pool;
    const FactoringOptions own = PinchRunOptions(options, pool);
    const std::uint16_t all = ClassicalBound(G);
    std::optional<BudgetValues> none;
    try {
        none = InQuarterPool(own, [&](const FactoringOptions& classical) {
            return ClassicalReliab(G, s, t, all, all, classical, stats);
        });
    } catch (const MemoryLimitExceeded&) {
        // No room for the classical value: the whole as it would have run.
    }
    if (none) {
        const Chance limit{none->values.front(), none->failures.front()};
        std::optional<BudgetValues> below; // the budgets min(lo, d)..d, unless the probes gave d
        const std::optional<std::uint16_t> closed = PinchSearch(
            wanted, limit, hi,
            [&](std::uint16_t d) {
                below = DiagramReliab(G, s, t, std::min(lo, d), d, own, stats);
                return Chance{below->at(d), below->failureAt(d)};
            },
            [&](std::uint16_t, Chance at) { return Pinches(at, limit, wanted.relative); });
        if (closed) {
            // Every budget past d takes d's chance: the same engine's R, as near the value as
            // the classical R (whose own rounding differs).
            auto chance = [&](std::uint32_t w) {
                w = std::min<std::uint32_t>(w, *closed);
                return below ? Chance{below->at(w), below->failureAt(w)} : wanted.values[w - 1];
            };
            BudgetValues out;
            out.lo = lo;
            out.longest = std::max(wanted.longest, lo);
            for (std::uint32_t w = lo; w <= out.longest; ++w) {
                out.values.push_back(chance(w).r);
                out.failures.push_back(chance(w).q);
            }
            ++stats.pinchedBlocks;
            return out;
        }
    }
    return DiagramReliab(G, s, t, lo, hi, own, stats);
}

// The diagram engine, pinched where its look asks for it (only under options.pinchLook and the
// automatic order).
BudgetValues DiagramBudgets(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                            std::uint16_t hi, const FactoringOptions& options,
                            FactoringStats& stats) {
    try {
        return DiagramReliab(G, s, t, lo, hi, options, stats);
    } catch (const PinchWanted& wanted) {
        return Pinched(G, s, t, lo, hi, options, stats, wanted);
    }
}

} // namespace

BudgetValues BlockReliabilities(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                                std::uint16_t hi, const FactoringOptions& options,
                                FactoringStats& stats) {
    // A graph of a few edges (a bridge, a short cycle of a long chain) is factored at once:
    // setting up a diagram costs more, and the factoring gives the input order's double.
    // So is a graph with only a few paths within the budget, which the factoring settles in a
    // few splits.
    const bool tiny = G.FO.size() <= 2 * options.tinyGraphEdges ||
                      (options.tinyGraphEdges > 0 && FewPaths(G, s, t, hi, 4, 1024));
    if (options.method == Method::Diagram && !tiny) {
        // The layer sum's cost does not depend on the bound; on small dense graphs the
        // partitions of the classical engine's frontier outgrow it.
        if (options.edgeOrder == EdgeOrder::Auto && LayerEngineSuits(G))
            return Checked(LayerReliab(G, s, t, lo, hi, options, stats), lo, hi);
        if (ClassicalEngineSuits(G, s, t, lo))
            return Checked(ClassicalReliab(G, s, t, lo, hi, options, stats), lo, hi);
        return Checked(DiagramBudgets(G, s, t, lo, hi, options, stats), lo, hi);
    }
    return Checked(FactoredBudgets(G, s, t, lo, hi, options, stats), lo, hi);
}

namespace {

// The whole graph through the seam. With a bound, D receives the longest path length within it.
double WholeGraph(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                  const FactoringOptions& options, FactoringStats* stats, std::uint16_t* bound) {
    if (!IsWellFormed(G)) throw std::invalid_argument("the graph breaks the KAO,FO conventions");
    if (bound) *bound = 0;
    const std::size_t n = G.KAO.size() - 1;
    if (s < 1 || s > n || t < 1 || t > n) return 0.0;
    if (s == t) return 1.0;
    const std::uint32_t distance = BreadthFirst(G, s).distance[t];
    if (distance == SearchTree::Unreached || distance > D) return 0.0;
    // The longest path is only known from the distance up; one value needs only its budget.
    const auto lo = bound ? std::uint16_t(distance) : D;
    FactoringStats local;
    const BudgetValues values = BlockReliabilities(G, s, t, lo, D, options, stats ? *stats : local);
    if (bound) *bound = values.longest;
    return values.at(D);
}

} // namespace

double DiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                        const FactoringOptions& options, FactoringStats* stats) {
    return WholeGraph(G, s, t, D, options, stats, nullptr);
}

double DiamConstrReliabBound(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t& D,
                             const FactoringOptions& options, FactoringStats* stats) {
    return WholeGraph(G, s, t, D, options, stats, &D);
}

} // namespace rel
