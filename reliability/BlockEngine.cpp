#include "reliability/BlockEngine.h"

#include "reliability/PathFactoring.h"

#include <vector>

namespace rel {
namespace {

// Whether G has at most maxPaths s-t paths of at most hi edges, found within maxSteps steps of
// a depth-first walk (false when the walk would take longer).
bool FewPaths(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t hi,
              std::size_t maxPaths, std::size_t maxSteps) {
    const std::size_t n = G.KAO.size() - 1;
    std::vector<char> onPath(n + 1, 0);
    std::vector<std::uint16_t> stack{s};
    std::vector<std::uint32_t> next{G.KAO[s - 1]};
    onPath[s] = 1;
    std::size_t paths = 0, steps = 0;
    while (!stack.empty()) {
        if (++steps > maxSteps) return false;
        const std::uint16_t x = stack.back();
        std::uint32_t& j = next.back();
        if (stack.size() > hi || j >= G.KAO[x]) {
            onPath[x] = 0;
            stack.pop_back();
            next.pop_back();
            continue;
        }
        const std::uint16_t w = G.FO[j++];
        if (w == t) {
            if (++paths > maxPaths) return false;
        } else if (!onPath[w]) {
            onPath[w] = 1;
            stack.push_back(w);
            next.push_back(G.KAO[w - 1]);
        }
    }
    return true;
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
