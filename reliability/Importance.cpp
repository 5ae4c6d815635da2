/*
 * Measures how much each edge matters to one s-t query. LinkImportance lists every edge with zero
 * measures, builds a diagram of the bounded paths over the edges near enough to count, and
 * evaluates it for R, Q and the derivative by each edge. ImportanceFromDerivatives then carries
 * the derivatives back to the full list and forms the other measures from them.
 */
#include "reliability/Importance.h"

#include "graph/GraphOperations.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/Closure.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/PathBuilder.h"
#include "reliability/diagram/Zdd.h"

#include <algorithm>
#include <map>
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

ImportanceResult LinkImportance(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                                const FactoringOptions& options) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    const std::size_t n = G.KAO.size() - 1;
    if (s < 1 || s > n || t < 1 || t > n)
        throw std::invalid_argument("the terminals must be vertices of the graph");
    ImportanceResult out;
    // Filled before the early returns, so that even a trivial query lists every edge, with
    // measures of 0.
    for (const WeightedEdge& e : GraphEdges(G)) out.edges.push_back({e.u, e.v, e.p, FailureOf(e)});
    if (s == t) {
        out.reliability = 1.0;
        out.unreliability = 0.0;
        return out;
    }
    std::vector<Edge> edges = NearEdges(G, s, t, D);
    FactoringStats stats;
    if (options.edgeOrder == EdgeOrder::Auto && edges.size() > 12)
        edges = DiagramOrder(edges, n, s, t, D, options, stats);
    // No usable edge joins the terminals: the defaults R = 0 and Q = 1 are the answer.
    if (edges.empty()) return out;

    Budget budget(options);
    std::vector<double> derivative;
    // The diagram lives only inside this call; the results leave through out and derivative.
    // Value, the bottom-up pass, has to come before Derivatives, which goes top-down over the same
    // nodes.
    auto run = [&] {
        Zdd zdd(budget);
        const std::uint32_t root = PathsWithin(edges, n, s, t, D, zdd, budget, stats);
        // The paths themselves, every edge a level: no path's edges hold another's, and certain
        // edges stay so that their importance is measured too.
        Closure closure(zdd, edges, budget, stats);
        closure.RecordVisits();
        const Chance value = closure.Value(root);
        out.reliability = value.r;
        out.unreliability = value.q;
        derivative = closure.Derivatives(root);
    };
    // Takes the edge count because each edge is a level of the diagram, and recursion deepens with
    // the levels.
    RunForLevels(edges.size(), run);

    ImportanceFromDerivatives(edges, derivative, out);
    return out;
}

} // namespace rel
