#include "reliability/BlockEngine.h"

#include "reliability/PathFactoring.h"

namespace rel {

BudgetValues BlockReliabilities(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                                std::uint16_t hi, const FactoringOptions& options,
                                FactoringStats& stats) {
    // A graph of a few edges (a bridge, a short cycle of a long chain) is factored at once:
    // setting up a diagram costs more, and the factoring gives the input order's double.
    const bool tiny = G.FO.size() <= 2 * options.tinyGraphEdges;
    if (options.method == Method::Diagram && !tiny) {
        if (options.edgeOrder == EdgeOrder::Auto && LayerEngineSuits(G))
            return LayerReliab(G, s, t, lo, hi, options, stats);
        return DiagramReliab(G, s, t, lo, hi, options, stats);
    }
    FactoringOptions factoring = options;
    if (options.method == Method::Diagram) factoring.method = Method::Factoring;

    // The factoring: one bounded run at hi also answers every budget from the longest path
    // length up; the budgets below it get a run each.
    BudgetValues out;
    out.lo = lo;
    std::uint16_t bound = hi;
    const double atTop = DiamConstrReliabBound(G, s, t, bound, factoring, &stats);
    out.longest = bound;
    for (std::uint32_t w = lo; w < bound; ++w)
        out.values.push_back(DiamConstrReliab(G, s, t, std::uint16_t(w), factoring, &stats));
    out.values.push_back(atTop);
    return out;
}

} // namespace rel
