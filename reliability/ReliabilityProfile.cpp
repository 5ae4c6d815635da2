#include "reliability/ReliabilityProfile.h"

#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/ChainDecomposition.h"

#include <algorithm>
#include <stdexcept>

namespace rel {

Profile ReliabilityProfile(const Graph& G, std::uint16_t s, std::uint16_t t,
                           std::optional<std::uint16_t> Dmax, const FactoringOptions& options,
                           FactoringStats* stats) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    Profile profile;
    const std::size_t n = G.KAO.size() - 1;
    if (s < 1 || s > n || t < 1 || t > n) return profile;
    if (s == t) {
        profile.joined = true;
        profile.values = {1.0};
        return profile;
    }
    const std::uint32_t distance = BreadthFirst(G, s).distance[t];
    if (distance == SearchTree::Unreached || (Dmax && distance > *Dmax)) return profile;
    profile.joined = true;
    profile.from = std::uint16_t(distance);
    // No simple path is longer than n - 1 edges.
    const auto top = std::uint16_t(std::min<std::size_t>(Dmax.value_or(65535), n - 1));

    FactoringStats local;
    FactoringStats& st = stats ? *stats : local;
    massiv labels;
    GetEdgeBlocks(G, labels);
    const Chain chain = FindChain(G, s, t, labels);
    if (chain.K <= 1) {
        const BudgetValues values = BlockReliabilities(G, s, t, profile.from, top, options, st);
        profile.constantFrom = std::max(profile.from, std::min(values.longest, top));
        for (std::uint32_t d = profile.from; d <= profile.constantFrom; ++d)
            profile.values.push_back(values.at(d));
        return profile;
    }

    // Every block's rows at the largest bound; each bound d then reads them up to its own share
    // of d, top_k(d) = d - (the other blocks' distances).
    const std::vector<BlockRow> rows = BuildBlockRows(G, chain, labels, top, options, &st);
    std::uint32_t longest = 0;
    for (std::size_t k = 1; k <= chain.K; ++k) longest += rows[k].longest;
    profile.constantFrom = std::uint16_t(std::min<std::uint32_t>(longest, top));
    std::vector<BlockRow> clipped = rows;
    for (std::uint32_t d = profile.from; d <= profile.constantFrom; ++d) {
        for (std::size_t k = 1; k <= chain.K; ++k) {
            const std::uint32_t share = d - (distance - rows[k].minDist);
            BlockRow& row = clipped[k];
            row.top = std::uint16_t(share);
            row.longest = std::uint16_t(std::min<std::uint32_t>(rows[k].longest, share));
            row.values.assign(rows[k].values.begin(),
                              rows[k].values.begin() + (row.longest - row.minDist + 1));
        }
        profile.values.push_back(CombineBlocks(clipped, std::uint16_t(d)));
    }
    return profile;
}

} // namespace rel
