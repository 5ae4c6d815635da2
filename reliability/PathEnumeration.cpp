/*
 * Stores the walk's paths as rows, then inverts them so that each edge knows which paths use it.
 * FactorPaths relies on this order: enumerate, build the table from the list, then look up each
 * row's probabilities by position. The table refers to paths by row number, so the list must keep
 * its order afterwards.
 */
#include "reliability/PathEnumeration.h"

#include <unordered_map>

namespace rel {

PathList EnumeratePaths(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                        Budget* budget) {
    PathList result;
    WalkPaths(
        G, s, t, D,
        [&] {
            if (budget) budget->Poll();
            return true;
        },
        [&](const massiv& prefix) {
            // The row, its share of the list and of the edge table built from it.
            if (budget) budget->Charge(sizeof(massiv) + prefix.size() * 8 + 16);
            massiv path(prefix);
            path.push_back(t);
            result.paths.push_back(std::move(path));
            // The prefix lacks t, so its vertex count equals the path's edge count: s, a before t
            // gives 2.
            if (prefix.size() > result.longest) result.longest = std::uint16_t(prefix.size());
            return true;
        });
    return result;
}

EdgeTable BuildEdgeTable(const Graph& G, const matrix& paths) {
    const std::size_t n = G.KAO.size() - 1;
    EdgeTable table;
    table.reserve(G.FO.size() / 2);
    std::unordered_map<std::uint32_t, std::uint32_t> candidate; // (u << 16 | v) -> row
    for (std::size_t u = 1; u <= n; ++u)
        for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j) {
            const std::uint16_t v = G.FO[j];
            // A repeated neighbour fails to insert and gets no second row; the size is read before
            // the push, so it is the new row's index.
            if (v > u && candidate.emplace(std::uint32_t(u) << 16 | v, table.size()).second)
                table.push_back({std::uint16_t(u), v, {}});
        }
    for (std::uint32_t k = 0; k < paths.size(); ++k) {
        const massiv& path = paths[k];
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            const std::uint16_t a = std::min(path[i], path[i + 1]);
            const std::uint16_t b = std::max(path[i], path[i + 1]);
            auto found = candidate.find(std::uint32_t(a) << 16 | b);
            if (found != candidate.end()) table[found->second].paths.push_back(k);
        }
    }
    // Empty rows go only after the last lookup, because erasing shifts the indices held in
    // candidate.
    std::erase_if(table, [](const EdgeRow& row) { return row.paths.empty(); });
    return table;
}

// Needs u of at least 1, since its list starts at KAO[u - 1].
std::uint32_t EdgePosition(const Graph& G, std::uint16_t u, std::uint16_t v) {
    std::uint32_t found = UINT32_MAX;
    for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j)
        if (G.FO[j] == v) found = j;
    return found;
}

} // namespace rel
