#include "reliability/QueryPlan.h"

#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/ChainDecomposition.h"
#include "reliability/Contract.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace rel {

PlannedValues PlanQuery(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                        std::uint16_t hi, const FactoringOptions& options, FactoringStats* stats) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    PlannedValues out;
    const std::size_t n = G.KAO.size() - 1;
    if (s < 1 || s > n || t < 1 || t > n) return out;
    if (s == t) {
        out.joined = true;
        out.from = out.constantFrom = lo;
        out.values = {1.0};
        out.failures = {0.0};
        return out;
    }
    const std::uint32_t distance = BreadthFirst(G, s).distance[t];
    if (distance == SearchTree::Unreached || distance > hi) return out;
    out.joined = true;
    out.from = std::uint16_t(std::max<std::uint32_t>(distance, lo));

    FactoringStats local;
    FactoringStats& st = stats ? *stats : local;
    Budget budget(options);
    massiv labels;
    GetEdgeBlocks(G, labels);
    const Chain chain = FindChain(G, s, t, labels);
    out.chainBlocks = chain.K;
    if (chain.K >= 2 && lo == hi && options.method == Method::Diagram &&
        options.edgeOrder == EdgeOrder::Auto &&
        std::size_t(hi) + 1 >= ChainVertices(G, chain, labels)) {
        // No path can use the whole bound: the blocks' classical values multiply. (The
        // factoring methods and the input order keep the combination below: they give the
        // reference doubles, the same in a profile as alone.)
        const Chance value = UnboundedChain(G, chain, labels, hi, options, &st);
        out.constantFrom = out.from;
        out.values = {value.r};
        out.failures = {value.q};
        return out;
    }
    std::vector<BlockRow> rows;
    if (chain.K <= 1) {
        // One block, or s outside the labelled component: the whole graph is the one block.
        rows.resize(2);
        const BudgetValues values = BlockReliabilities(G, s, t, out.from, hi, options, st);
        // Bounds below `from` are not asked for; the row starts there.
        rows[1] = {out.from, values.longest, hi, values.values, values.failures};
    } else {
        rows = BuildBlockRows(G, chain, labels, hi, options, &st, lo == hi);
    }
    std::uint32_t longest = 0;
    for (std::size_t k = 1; k < rows.size(); ++k) longest += rows[k].longest;
    out.constantFrom = std::uint16_t(std::clamp<std::uint32_t>(longest, out.from, hi));
    CombinedValues combined = CombineChances(rows, out.from, out.constantFrom, &budget);
    out.values = std::move(combined.values);
    out.failures = std::move(combined.failures);
    REL_ENSURE(out.values.size() == std::size_t(out.constantFrom - out.from) + 1,
               "one value per bound");
    REL_ENSURE(out.failures.size() == out.values.size(), "a failure probability per bound");
    return out;
}

} // namespace rel
