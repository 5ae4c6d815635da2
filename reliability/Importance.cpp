#include "reliability/Importance.h"

#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/ClassicalEngine.h"
#include "reliability/Contract.h"
#include "reliability/EngineCommon.h"
#include "reliability/Pinch.h"
#include "reliability/Threads.h"
#include "reliability/diagram/Closure.h"
#include "reliability/diagram/Conditioning.h"
#include "reliability/diagram/DiagramRun.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/PathBuilder.h"
#include "reliability/diagram/SeriesChains.h"
#include "reliability/diagram/Zdd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

namespace rel {

using namespace diagram;

// Needs a derivative for each entry of seq, and out.unreliability already set, since criticality
// divides by it. For two edges in series with p = 0.9, Q is 0.19 and each birnbaum 0.9, so gain is
// 0.09 and criticality 0.09 / 0.19, about 0.47.
void ImportanceFromDerivatives(const std::vector<diagram::Edge>& seq,
                               const std::vector<double>& derivative, ImportanceResult& out) {
    // Keyed with the smaller end first, as in out.edges, because an edge in seq may be stored
    // either way round and in another order.
    std::map<std::pair<std::uint16_t, std::uint16_t>, double> byEdge;
    for (std::size_t e = 0; e < seq.size(); ++e)
        byEdge[{std::min(seq[e].u, seq[e].v), std::max(seq[e].u, seq[e].v)}] = derivative[e];
    for (EdgeImportance& e : out.edges) {
        const auto found = byEdge.find({e.u, e.v});
        if (found == byEdge.end()) continue;
        e.birnbaum = found->second;
        e.gain = double(static_cast<long double>(e.q) * e.birnbaum);
        // A chance, though rounding may take the quotient a hair past 1.
        e.criticality = out.unreliability > 0.0
                            ? std::min(1.0, double(static_cast<long double>(e.birnbaum) * e.q /
                                                   out.unreliability))
                            : 0.0;
    }
}

namespace {

// Weights of the budgets from, from + 1, ...: the last stands for every budget from there on.
struct BudgetWeights {
    std::uint16_t from = 0;
    std::vector<long double> weights;
};

// The derivatives by each of `edges` (on a graph of n vertices, s != t) of the sum of R(w) with
// the given weights, R(w) the chance that s and t are joined within w over the working ones,
// entry i for edges[i]: one diagram of the paths with a root for each weighted budget, its
// closure evaluated for each, then one weighted pass down it (Closure::Derivatives). Under the
// automatic order the edges are first drawn as the diagram engine draws them (DiagramRun), and
// each drawn edge's derivative is shared out to what it stands for:
// - a chain or parallel edges drawn as one, by the chain rule (EdgeSources);
// - a piece drawn as a bundle, by the weights its crossing lengths carry (PieceWeights) in a
//   run of the same kind over the piece's own edges.
// value, when given, receives R and Q at the last weighted budget.
//
// How the run may end early (Ends): with pinchNarrowing above 0, the look at a large closure
// under the automatic order throws PinchWanted where PinchAsked (with that narrowing) asks; with
// maxSplits, the closure throws TooLarge once it has made that many splits, and is not looked at
// (ImportanceAt's classical engine past ClassicalStatesPerSplit times as many states).
struct Ends {
    double pinchNarrowing = 0.0;
    std::uint64_t maxSplits = 0;
};
struct TooLarge {};
// A state of the classical frontier search costs about a tenth of a closure's split (0.3 us on
// the 754-vertex backbone against 2 to 3 us): maxSplits stands for this many states there.
constexpr std::uint64_t ClassicalStatesPerSplit = 8;
std::vector<double>
WeightedDerivatives(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s, std::uint16_t t,
                    const BudgetWeights& weights, const FactoringOptions& options, Budget& budget,
                    FactoringStats& stats, Chance* value = nullptr, Ends ends = {});

// The weights of a piece's budgets in the sum WeightedDerivatives differentiates, from the
// derivatives by its bundle's edges. The bundle stands for the piece through the chance that its
// shortest crossing L takes w: its edge of length w works with h(w) = P(L = w) / P(L >= w). The
// sum is linear in the piece's P(L <= w), with the weight
//   c(w) = D(w) / P(L >= w) - D(w+) P(L > w+) / P(L > w)^2
// for each length w of the bundle, D(w) the derivative by its edge there and w+ the next length
// (the second term gone at the last). Both terms are gains of a shorter crossing, each to full
// relative precision; the weight is their difference, 0 where that is within their rounding.
// Edges where the crossing is already sure (P(L >= w) = 0) carry nothing.
BudgetWeights PieceWeights(const std::vector<Edge>& bundle, const std::vector<long double>& drops,
                           const std::vector<Chance>& within) {
    auto beyond = [&](std::uint32_t w) -> long double { // P(L > w)
        if (w == 0 || within.empty()) return 1.0L;
        return within[std::min<std::size_t>(w, within.size()) - 1].q;
    };
    BudgetWeights out;
    out.from = 1;
    out.weights.assign(bundle.back().length, 0.0L);
    for (std::size_t i = 0; i < bundle.size(); ++i) {
        const std::uint32_t w = bundle[i].length;
        const long double before = beyond(w - 1), after = beyond(w);
        const long double gain = before > 0.0L ? drops[i] / before : 0.0L;
        const long double later =
            i + 1 < bundle.size() && after > 0.0L
                ? drops[i + 1] * beyond(bundle[i + 1].length) / (after * after)
                : 0.0L;
        // A difference within the two gains' rounding is taken as none: where the bound leaves
        // the crossing room to grow, the weight is exactly 0, and its rounding would otherwise
        // pass into importances far below the gains.
        const long double c = gain - later;
        out.weights[w - 1] = c > 8 * DBL_EPSILON * (gain + later) ? c : 0.0L;
    }
    return out;
}

std::vector<double> WeightedDerivatives(const std::vector<Edge>& edges, std::size_t n,
                                        std::uint16_t s, std::uint16_t t,
                                        const BudgetWeights& weights,
                                        const FactoringOptions& options, Budget& budget,
                                        FactoringStats& stats, Chance* value, Ends ends) {
    std::vector<double> out(edges.size(), 0.0);
    if (value) *value = Never;
    const auto last = std::uint16_t(weights.from + weights.weights.size() - 1);
    // Every edge drawn is tagged: the input's by their index, the bundles' after them.
    std::vector<Edge> drawn = edges;
    for (std::uint32_t i = 0; i < drawn.size(); ++i) drawn[i].tag = i;
    std::vector<DrawnPiece> pieces;
    std::vector<Edge> seq;
    std::vector<EdgeSources> sources;
    if (options.edgeOrder == EdgeOrder::Auto && edges.size() > 12) {
        DrawnEdges d = DrawPieces(drawn, n, s, t, last, options, stats);
        pieces = std::move(d.pieces);
        drawn = DiagramOrder(d.edges, n, s, t, last, options, stats);
        seq = ReducedInOrder(drawn, n, s, t, last, &sources);
    } else {
        seq = drawn;
        for (std::uint32_t i = 0; i < drawn.size(); ++i) sources.push_back({{i, 1.0}});
    }
    if (seq.empty()) return out;
    std::vector<double> own;
    // A large closure is looked at as a calculation's is: where the look would move it to
    // another order (OrderAtLook), the run starts again under that order, its edges' sources
    // moved with them.
    struct Reorder {
        std::vector<std::size_t> from; // the place in seq of each edge of the new order
    };
    const bool mayLook = options.edgeOrder == EdgeOrder::Auto && options.conditionAfterSplits > 0 &&
                         (options.orderSearchSteps > 0 || ends.pinchNarrowing > 0.0) &&
                         seq.size() > 12 && ends.maxSplits == 0;
    // Once a searched order has been taken, as in the diagram engine, the pinch is not asked.
    bool reordered = false;
    auto look = [&] {
        std::vector<Edge> placed = seq;
        for (std::uint32_t i = 0; i < placed.size(); ++i) placed[i].tag = i;
        std::optional<std::vector<Edge>> better;
        try {
            if (const std::optional<Probe> at = ProbeBound(placed, n, s, t, last, options)) {
                const auto hi = std::uint16_t(std::min<std::size_t>(last, TotalLength(placed)));
                if (ends.pinchNarrowing > 0.0 && !reordered)
                    if (auto wanted =
                            PinchAsked(placed, n, s, t, hi, hi, *at, ends.pinchNarrowing, options))
                        throw *wanted;
                if (options.orderSearchSteps > 0)
                    better = OrderAtLook(placed, n, s, t, *at, options);
            }
        } catch (const MemoryLimitExceeded&) {
            return; // no room to look: the run goes on as it was
        }
        if (!better) return;
        Reorder reorder;
        for (const Edge& e : *better) reorder.from.push_back(e.tag);
        throw reorder;
    };
    for (bool looked = !mayLook;; looked = true) {
        try {
            RunForLevels(seq.size(), [&] {
                Zdd zdd(budget);
                // No path is longer than all the edges together: the budgets beyond share the last
                // root.
                const auto hi = std::uint16_t(std::min<std::size_t>(last, TotalLength(seq)));
                const auto lo = std::min(weights.from, hi);
                std::vector<std::uint32_t> roots;
                {
                    PathBuilder builder(seq, n, s, t, hi, budget, stats);
                    roots = builder.Build(lo, zdd);
                }
                // The paths themselves, every edge a level: no path's edges hold another's, and
                // certain edges stay so that their importance is measured too.
                Closure closure(zdd, seq, budget, stats);
                closure.RecordVisits();
                if (ends.maxSplits)
                    closure.Watch(ends.maxSplits, [] { throw TooLarge{}; });
                else if (!looked)
                    closure.Watch(options.conditionAfterSplits, look);
                // A large closure gets the second thread, as a calculation's does; the sums below
                // take the nodes in an order of their own, so that they do not depend on it.
                if (options.shareAfterSplits)
                    closure.ShareAfter(options.shareAfterSplits, WorkerCount(options.threads, 2));
                std::vector<std::pair<std::uint32_t, long double>> weighted;
                Chance at = Never;
                for (std::size_t i = 0; i < weights.weights.size(); ++i) {
                    const std::uint32_t root =
                        roots[std::min<std::size_t>(weights.from + i, hi) - lo];
                    at = closure.Value(root);
                    weighted.emplace_back(root, weights.weights[i]);
                }
                if (value) *value = at;
                own = closure.Derivatives(weighted);
            });
            break;
        } catch (const Reorder& reorder) {
            std::vector<Edge> moved;
            std::vector<EdgeSources> movedSources;
            for (std::size_t i : reorder.from) {
                moved.push_back(seq[i]);
                movedSources.push_back(sources[i]);
            }
            seq = std::move(moved);
            sources = std::move(movedSources);
            reordered = true;
        }
    }
    std::size_t tags = edges.size();
    for (const DrawnPiece& d : pieces) tags += d.bundle.size();
    std::vector<long double> byTag(tags, 0.0L);
    const std::vector<long double> byDrawn = InputDerivatives(own, sources, drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) byTag[drawn[i].tag] = byDrawn[i];
    for (std::size_t i = 0; i < edges.size(); ++i)
        out[i] = double(std::clamp(byTag[i], 0.0L, 1.0L));
    for (const DrawnPiece& d : pieces) {
        if (d.bundle.empty()) continue;
        std::vector<long double> drops;
        for (const Edge& e : d.bundle) drops.push_back(byTag[e.tag]);
        std::vector<Edge> inner;
        for (std::size_t i : d.edges) inner.push_back(edges[i]);
        const std::vector<double> innerDerivative = WeightedDerivatives(
            inner, n, d.x, d.y, PieceWeights(d.bundle, drops, d.within), options, budget, stats);
        for (std::size_t j = 0; j < d.edges.size(); ++j) out[d.edges[j]] = innerDerivative[j];
    }
    return out;
}

} // namespace

namespace {

// Every edge of G with its p and q, no measure yet.
ImportanceResult Unmeasured(const Graph& G) {
    ImportanceResult out;
    for (const WeightedEdge& e : GraphEdges(G)) out.edges.push_back({e.u, e.v, e.p, FailureOf(e)});
    return out;
}

// The measures at bound D alone (s != t, both vertices of G), the run ending as `ends` says.
ImportanceResult ImportanceAt(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                              const FactoringOptions& options, Ends ends) {
    ImportanceResult out = Unmeasured(G);
    FactoringStats stats;
    if (options.edgeOrder == EdgeOrder::Auto && ClassicalEngineSuits(G, s, t, D)) {
        // No path is longer than D: the classical engine's derivatives, whose states follow the
        // frontier rather than the paths (a real backbone of 754 vertices: 0.8 s where the
        // closure of its paths ran past a minute).
        const std::optional<ClassicalDerivatives> classical = ClassicalReliabDerivatives(
            G, s, t, options, stats, ends.maxSplits * ClassicalStatesPerSplit);
        if (!classical) throw TooLarge{};
        out.reliability = classical->value.r;
        out.unreliability = classical->value.q;
        ImportanceFromDerivatives(classical->edges, classical->derivative, out);
        return out;
    }
    Budget budget(options);
    const std::vector<Edge> edges = NearEdges(G, s, t, D);
    if (ends.pinchNarrowing > 0.0) {
        // A link's importance moves by up to the gap divided by its min(p, q) (below): the pinch
        // has to go that much further. Certain links bound nothing this way; theirs is checked
        // as every link's is, from the two ends' own importances.
        for (const Edge& e : edges)
            if (e.p > 0.0 && e.q > 0.0)
                ends.pinchNarrowing = std::min(ends.pinchNarrowing, std::min(e.p, e.q));
    }
    Chance value = Never;
    const std::vector<double> derivative = WeightedDerivatives(
        edges, G.KAO.size() - 1, s, t, {D, {1.0L}}, options, budget, stats, &value, ends);
    out.reliability = value.r;
    out.unreliability = value.q;
    ImportanceFromDerivatives(edges, derivative, out);
    return out;
}

// LinkImportance at D where its look asked for the pinch: the classical importance (from the
// classical engine) in a quarter of the memory, given up past ClassicalStatesPerSplit times as
// many states as the bounded run had made splits when its look asked, then the importance
// at the bounds PinchSearch tries, until the two ends agree for the value and every link
// (ImportancePinches); otherwise the calculation at D itself. A bound below that finds no room
// ends the calculation with MemoryLimitExceeded, as the value's pinch does.
ImportanceResult PinchedImportance(const Graph& G, std::uint16_t s, std::uint16_t t,
                                   std::uint16_t D, const FactoringOptions& options,
                                   const PinchWanted& wanted) {
    std::optional<MemoryPool> pool;
    const FactoringOptions own = PinchRunOptions(options, pool);
    const std::uint16_t all = ClassicalBound(G);
    std::optional<ImportanceResult> none;
    try {
        none = InQuarterPool(own, [&](const FactoringOptions& classical) {
            return ImportanceAt(G, s, t, all, classical, {0.0, options.conditionAfterSplits});
        });
    } catch (const MemoryLimitExceeded&) {
        // No room for the classical importance: the whole as it would have run.
    } catch (const TooLarge&) {
        // The classical search is the larger one here.
    }
    if (none) {
        const Chance limit{none->reliability, none->unreliability};
        std::optional<ImportanceResult> below;
        std::uint16_t belowAt = 0;
        const std::optional<std::uint16_t> closed = PinchSearch(
            wanted, limit, D,
            [&](std::uint16_t d) {
                below = ImportanceAt(G, s, t, d, own, {});
                belowAt = d;
                return Chance{below->reliability, below->unreliability};
            },
            // The probed bound gives the value alone: the links need a run there.
            [&](std::uint16_t d, Chance) {
                return below && belowAt == d && ImportancePinches(*below, *none, wanted.relative);
            });
        if (closed) {
            below->pinchedAt = *closed;
            return *below;
        }
    }
    return ImportanceAt(G, s, t, D, own, {});
}

} // namespace

bool ImportancePinches(const ImportanceResult& lower, const ImportanceResult& classical,
                       double relative) {
    const Chance limit{classical.reliability, classical.unreliability};
    if (!Pinches({lower.reliability, lower.unreliability}, limit, relative)) return false;
    const double floor = std::min(limit.r, limit.q);
    for (std::size_t i = 0; i < lower.edges.size(); ++i) {
        const double a = lower.edges[i].birnbaum, b = classical.edges[i].birnbaum;
        if (!(std::abs(b - a) <= relative * std::max(a, floor))) return false;
    }
    return true;
}

ImportanceResult LinkImportance(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                                const FactoringOptions& options) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    const std::size_t n = G.KAO.size() - 1;
    if (s < 1 || s > n || t < 1 || t > n)
        throw std::invalid_argument("the terminals must be vertices of the graph");
    if (s == t) {
        ImportanceResult out = Unmeasured(G);
        out.reliability = 1.0;
        out.unreliability = 0.0;
        return out;
    }
    ImportanceResult out;
    try {
        out = ImportanceAt(G, s, t, D, options, {options.pinchLook ? 1.0 : 0.0, 0});
    } catch (const PinchWanted& wanted) {
        out = PinchedImportance(G, s, t, D, options, wanted);
    }
    // What the front ends show as chances, and the bound the measures are from.
#if REL_CHECKS
    REL_ENSURE(out.edges.size() == GraphEdges(G).size(), "an importance for every edge");
    REL_ENSURE(out.pinchedAt < D || out.pinchedAt == 0, "the measures of a smaller bound");
    REL_ENSURE(out.reliability >= 0.0 && out.reliability <= 1.0 && out.unreliability >= 0.0 &&
                   out.unreliability <= 1.0,
               "R and Q are chances");
    for (const EdgeImportance& e : out.edges)
        REL_ENSURE(e.birnbaum >= 0.0 && e.birnbaum <= 1.0 && e.criticality >= 0.0 &&
                       e.criticality <= 1.0 && e.gain >= 0.0 && e.gain <= 1.0,
                   "every measure lies in [0, 1]");
#endif
    return out;
}

} // namespace rel
