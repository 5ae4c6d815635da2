// The decision-diagram engine: DiagramReliab and the reliability polynomial.
//
// Data flow (the parts are in reliability/diagram/)
//   the block's edges --NearEdges, DiagramOrder or the input order (EdgeOrders); under the
//   automatic order, pieces hanging between two vertices as bundles of parallel edges, each from
//   a run of its own (Pieces), and chains and parallel routes as single edges of their length
//   (SeriesChains)--> an edge sequence
//   --PathBuilder: the frontier search over the sequence, a state per length left and frontier
//   shape--> one zero-suppressed diagram (Zdd: nodes, unique table, operation cache) of the
//   bounded s-t paths, a root per budget --Closure: edges of reliability 0 and 1 applied,
//   minimal sets kept--> the probability of the upward closure per budget (Value), the longest
//   path (Longest), or the exact counts N_k (Counts). A large closure may be run instead as parts
//   conditioned on edges at the terminals, side by side (Conditioning).
#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/EngineCommon.h"
#include "reliability/Pinch.h"
#include "reliability/ReliabilityPolynomial.h"
#include "reliability/diagram/Closure.h"
#include "reliability/diagram/Conditioning.h"
#include "reliability/diagram/DiagramRun.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/PathBuilder.h"
#include "reliability/diagram/Pieces.h"
#include "reliability/diagram/SeriesChains.h"
#include "reliability/diagram/Zdd.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace rel {

using namespace diagram;

DrawnEdges diagram::DrawPieces(const std::vector<Edge>& edges, std::size_t n,
                               const std::vector<std::uint16_t>& terminals, std::uint16_t hi,
                               const FactoringOptions& options, FactoringStats& stats) {
    DrawnEdges out;
    const std::vector<Piece> pieces = FindPieces(edges, n, terminals);
    if (pieces.empty()) {
        out.edges = edges;
        return out;
    }
    std::vector<std::size_t> pieceOf(edges.size(), SIZE_MAX);
    auto tag = std::uint32_t(edges.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece& piece = pieces[k];
        DrawnPiece drawn{piece.x, piece.y, piece.edges, {}, {}};
        std::vector<Edge> inner;
        bool atX = false, atY = false;
        for (std::size_t i : piece.edges) {
            inner.push_back(edges[i]);
            pieceOf[i] = k;
            atX = atX || edges[i].u == piece.x || edges[i].v == piece.x;
            atY = atY || edges[i].u == piece.y || edges[i].v == piece.y;
        }
        // A piece that hangs on one vertex only lies on no simple path between terminals; only
        // the crossings that leave room for the way to and from it count.
        const std::uint16_t crossing = CrossingBound(edges, n, terminals, piece, hi);
        if (atX && atY && crossing > 0) {
            ClosureRun run =
                DiagramRun(std::move(inner), n, piece.x, piece.y, 1, crossing, options, stats);
            drawn.bundle = Bundle(piece.x, piece.y, run.chances, run.lengths, crossing);
            drawn.within = std::move(run.chances);
            for (Edge& e : drawn.bundle) e.tag = tag++;
        }
        out.pieces.push_back(std::move(drawn));
    }
    std::vector<bool> placed(pieces.size(), false);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const std::size_t k = pieceOf[i];
        if (k == SIZE_MAX) {
            out.edges.push_back(edges[i]);
        } else if (!placed[k]) {
            placed[k] = true;
            const std::vector<Edge>& bundle = out.pieces[k].bundle;
            out.edges.insert(out.edges.end(), bundle.begin(), bundle.end());
        }
    }
    return out;
}

// The pieces' own laws come from runs themselves drawn so.
std::vector<Edge> diagram::DrawAllPieces(std::vector<Edge> edges, std::size_t n,
                                         const std::vector<std::uint16_t>& terminals,
                                         std::uint16_t hi, const FactoringOptions& options,
                                         FactoringStats& stats) {
    for (;;) {
        DrawnEdges drawn = DrawPieces(edges, n, terminals, hi, options, stats);
        if (drawn.pieces.empty()) return edges;
        edges = std::move(drawn.edges);
    }
}

// Whether budgets from lo up reach where the closure still grows with the bound: the structure
// function's diagram is largest near the middle of the path lengths and shrinks towards the
// longest path (germany50, 39 to 41 at p = 0.99: 44 million splits at D = 21; D = 40 in 6.6 s
// directly against 17.5 s through R(19)). Up to two thirds of the vertices the edges reach (a
// chain's inner ones counted) the pinch's smaller bound is the cheaper way; a profile from the
// distance up passes the middle anyway. Parallel edges (a piece's bundle, routes of several
// lengths) count the inner vertices of the longest once.
bool PinchLeadsUp(const std::vector<Edge>& seq, std::uint16_t lo) {
    std::vector<std::uint16_t> ends;
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> routes;
    for (const Edge& e : seq) {
        ends.push_back(e.u);
        ends.push_back(e.v);
        routes.emplace_back(std::min(e.u, e.v), std::max(e.u, e.v), e.length);
    }
    std::sort(ends.begin(), ends.end());
    std::size_t vertices = std::size_t(std::unique(ends.begin(), ends.end()) - ends.begin());
    std::sort(routes.begin(), routes.end());
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const bool longestOfPair = i + 1 == routes.size() ||
                                   std::get<0>(routes[i + 1]) != std::get<0>(routes[i]) ||
                                   std::get<1>(routes[i + 1]) != std::get<1>(routes[i]);
        if (longestOfPair) vertices += std::get<2>(routes[i]) - 1u;
    }
    return 3 * std::size_t(lo) <= 2 * vertices;
}

// The most splits the pinch's one more probe may take.
constexpr std::uint64_t PinchProbeSplits = 4 * ProbeMaxSplits;

std::optional<PinchWanted> diagram::PinchAsked(const std::vector<Edge>& seq, std::size_t n,
                                               std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                                               std::uint16_t hi, const Probe& at, double narrowing,
                                               const FactoringOptions& options) {
    if (!PinchLeadsUp(seq, lo)) return std::nullopt;
    std::vector<Chance> values = at.values;
    // That bound's closure may be past the probes' own cap (germany50 from 6 to 41: 0.3 million
    // splits at D = 12), and the look comes after 500 000 splits of the whole.
    if (PinchWantsOneMore(values) && values.size() + 4 <= hi)
        if (auto more = ProbeChance(seq, n, s, t, std::uint16_t(values.size() + 1), options,
                                    PinchProbeSplits))
            values.push_back(*more);
    const double relative = PinchRelative(seq.size());
    if (!PinchTarget(values, hi, relative * narrowing)) return std::nullopt;
    return PinchWanted{std::move(values), 0, relative, narrowing};
}

// Under the automatic order a handful of edges is done before an order could pay for itself;
// more are drawn with their pieces as bundles, ordered, and with chains through vertices of
// degree two and parallel routes of one length as one edge each: fewer levels and a narrower
// frontier.
ClosureRun diagram::DiagramRun(std::vector<Edge> edges, std::size_t n, std::uint16_t s,
                               std::uint16_t t, std::uint16_t lo, std::uint16_t hi,
                               const FactoringOptions& options, FactoringStats& stats,
                               bool mayPinch) {
    if (options.edgeOrder == EdgeOrder::Auto && edges.size() > 12) {
        edges = DrawAllPieces(std::move(edges), n, {s, t}, hi, options, stats);
        edges = ReducedInOrder(DiagramOrder(edges, n, s, t, hi, options, stats), n, s, t, hi);
    }
    if (edges.empty()) return {0, {Never}};
    // A large closure under the chosen order is looked at once it has made
    // conditionAfterSplits splits. Where a searched order's closure is clearly smaller at the
    // probed bound, and its lead holds from the bound before, or another of the first choice's
    // orders leads by a margin that grows (OrderAtLook), it stops and starts again under that
    // order, looked at once more for conditioning only.
    // Where two or more edges at the terminals split it into parts that share nothing, it stops
    // and runs as those parts instead, side by side. One such edge is not enough: its two parts
    // are often lopsided, and the whole with its second thread does as well (Kdl, 1 to 190 at
    // D = 44: 0.8 s whole, 1.15 s in two parts; at D = 46, 46 s either way).
    struct Condition {
        std::vector<std::size_t> levels;
    };
    struct Reorder {
        std::vector<Edge> seq;
    };
    const bool mayLook = options.edgeOrder == EdgeOrder::Auto && options.conditionAfterSplits > 0;
    // The paused whole, its probes and then the parts all charge one budget.
    std::optional<MemoryPool> own;
    FactoringOptions shared = options;
    if (mayLook && !shared.pool) shared.pool = &own.emplace(options.memoryBytes);
    bool reordered = false;
    for (;;) {
        try {
            return RunClosure(
                edges, n, s, t, lo, hi, shared, stats, mayLook ? options.conditionAfterSplits : 0,
                [&](const ClosureRun& sofar) {
                    std::vector<std::size_t> levels;
                    try {
                        const std::optional<Probe> at = ProbeBound(edges, n, s, t, hi, shared);
                        if (!at) return;
                        if (mayPinch && !reordered)
                            if (auto wanted =
                                    PinchAsked(edges, n, s, t, lo, hi, *at, 1.0, shared)) {
                                wanted->longest = sofar.longest;
                                throw *wanted;
                            }
                        if (!reordered)
                            if (auto better = OrderAtLook(edges, n, s, t, *at, shared))
                                throw Reorder{std::move(*better)};
                        levels = ConditioningLevels(edges, n, s, t, *at, shared);
                    } catch (const MemoryLimitExceeded&) {
                        return; // no room to look: the whole goes on as it was
                    }
                    if (levels.size() > 1) throw Condition{std::move(levels)};
                });
        } catch (const Condition& condition) {
            return RunConditioned(edges, n, s, t, lo, hi, condition.levels, shared, stats);
        } catch (Reorder& reorder) {
            edges = std::move(reorder.seq);
            reordered = true;
        }
    }
}

BudgetValues DiagramReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                           std::uint16_t hi, const FactoringOptions& options,
                           FactoringStats& stats) {
    BudgetValues out;
    out.lo = lo;
    // The order is chosen for the edges that matter at the largest budget, so a different
    // largest budget may round differently in the last bit (the input order never does).
    const ClosureRun run = DiagramRun(NearEdges(G, s, t, hi), G.KAO.size() - 1, s, t, lo, hi,
                                      options, stats, options.pinchLook);
    out.longest = run.longest;
    for (const Chance& at : run.chances) {
        out.values.push_back(at.r);
        out.failures.push_back(at.q);
    }
    ++stats.diagramBlocks;
    return out;
}

namespace {

// The double nearest x (GMP's own conversion truncates toward zero: a sum a hair below 1
// would come out as 0.9999999999999999).
double Nearest(const mpf_class& x) {
    const double toward = x.get_d();
    const double away = std::nextafter(toward, sgn(x) < 0 ? -HUGE_VAL : HUGE_VAL);
    if (!std::isfinite(away)) return toward;
    const mpf_class low = abs(x - mpf_class(toward, x.get_prec())),
                    high = abs(mpf_class(away, x.get_prec()) - x);
    return high < low ? away : toward;
}

// sum over k of c_k x^k y^(m - k), summed in 256-bit floating point and rounded once.
template <typename Count>
double SumTerms(std::size_t edges, std::size_t size, const mpf_class& x, const mpf_class& y,
                Count count) {
    constexpr int Bits = 256;
    mpf_class total(0, Bits);
    for (std::size_t k = 0; k < size; ++k) {
        mpf_class term(count(k), Bits);
        mpf_class power(1, Bits);
        mpf_pow_ui(power.get_mpf_t(), x.get_mpf_t(), k);
        term *= power;
        mpf_pow_ui(power.get_mpf_t(), y.get_mpf_t(), edges - k);
        term *= power;
        total += term;
    }
    return Nearest(total);
}

} // namespace

double Polynomial::Value(double p) const {
    const mpf_class x(p, 256), y(1 - mpf_class(p, 256), 256);
    return SumTerms(edges, counts.size(), x, y,
                    [&](std::size_t k) { return mpz_class(counts[k]); });
}

double Polynomial::Failure(double q) const {
    // The failing edge sets: C(m, k) - N_k of each size, with p = 1 - q to 256 bits.
    const mpf_class y(q, 256), x(1 - mpf_class(q, 256), 256);
    const std::vector<mpz_class> all = BinomialRow(edges);
    return SumTerms(edges, counts.size(), x, y,
                    [&](std::size_t k) { return mpz_class(all[k] - mpz_class(counts[k])); });
}

Polynomial ReliabilityPolynomial(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                                 const FactoringOptions& options,
                                 const std::vector<std::uint32_t>& links) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    Polynomial out;
    out.edges = LinkTotal(G, links);
    std::vector<mpz_class> counts(out.edges + 1, 0);
    const std::size_t n = G.KAO.size() - 1;
    auto finish = [&] {
        for (const auto& c : counts) out.counts.push_back(c.get_str());
        return out;
    };
    if (s < 1 || s > n || t < 1 || t > n) return finish();

    // Every edge counts as uncertain: the counts belong to the graph, not to its reliabilities.
    std::vector<Edge> edges = NearEdges(G, s, t, D);
    for (Edge& e : edges) e.p = e.q = 0.5;
    FactoringStats stats;
    if (options.edgeOrder == EdgeOrder::Auto && edges.size() > 12)
        edges = DiagramOrder(edges, n, s, t, D, options, stats);
    AssignLinks(edges, G, links);

    Budget budget(options);
    auto run = [&] {
        std::vector<mpz_class> relevant;
        if (s == t) {
            relevant = BinomialRow(TotalLinks(edges));
        } else if (edges.empty()) {
            relevant.assign(1, 0);
        } else {
            Zdd zdd(budget);
            const std::uint32_t root = PathsWithin(edges, n, s, t, D, zdd, budget, stats);
            Closure closure(zdd, edges, budget, stats);
            relevant = closure.Counts(closure.Settle(root), 0);
        }
        // The edges that can lie on no path within D work or fail freely, link by link.
        AddFreeLinks(counts, relevant, out.edges - TotalLinks(edges), [&] { budget.Poll(); });
    };
    RunForLevels(edges.size(), run);
    return finish();
}

} // namespace rel
