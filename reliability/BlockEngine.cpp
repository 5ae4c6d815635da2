#include "reliability/BlockEngine.h"

#include "reliability/PathFactoring.h"

namespace rel {

BudgetValues BlockReliabilities(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                                std::uint16_t hi, const FactoringOptions& options,
                                FactoringStats& stats) {
    if (options.method == Method::Diagram) {
        if (options.edgeOrder == EdgeOrder::Auto && LayerEngineSuits(G))
            return LayerReliab(G, s, t, lo, hi, options, stats);
        return DiagramReliab(G, s, t, lo, hi, options, stats);
    }

    // The factoring: one bounded run at hi also answers every budget from the longest path
    // length up; the budgets below it get a run each.
    BudgetValues out;
    out.lo = lo;
    std::uint16_t bound = hi;
    const double atTop = DiamConstrReliabBound(G, s, t, bound, options, &stats);
    out.longest = bound;
    for (std::uint32_t w = lo; w < bound; ++w)
        out.values.push_back(DiamConstrReliab(G, s, t, std::uint16_t(w), options, &stats));
    out.values.push_back(atTop);
    return out;
}

} // namespace rel
