/*
 * Builds small-graph answers by direct means: edge distances by relaxing a matrix through each
 * vertex in turn, and a block table by copying budget rows into zeros. Vertices and blocks count
 * from 1, so index 0 stays zero.
 */
#include "reference/ReferenceForms.h"

#include "graph/GraphOperations.h"

namespace rel {

void GetDistanceMatrix(const Graph& G, matrix& Dist) {
    const std::size_t n = G.KAO.size() - 1;
    Dist.assign(n + 1, massiv(n + 1, 0));
    // For n = 3 this is 9; n = 256 gives 65536, which a 16-bit entry can't hold, so 65535 stands
    // in.
    const std::uint32_t U = n * n <= 65535 ? std::uint32_t(n * n) : 65535;

    auto IsAdjacent = [&](std::size_t i, std::size_t j) {
        for (std::uint32_t p = G.KAO[i - 1]; p < G.KAO[i]; ++p)
            if (G.FO[p] == j) return true;
        return false;
    };
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = i + 1; j <= n; ++j)
            Dist[i][j] = std::uint16_t(IsAdjacent(i, j) ? 1 : U);
    auto upper = [&](std::size_t a, std::size_t b) -> std::uint32_t {
        return a < b ? Dist[a][b] : Dist[b][a];
    };
    for (std::size_t k = 1; k <= n; ++k)
        for (std::size_t i = 1; i <= n; ++i) {
            if (i == k) continue;
            for (std::size_t j = i + 1; j <= n; ++j) {
                if (j == k) continue;
                // Summed in 32 bits, since 65535 + 65535 would wrap in 16. An unjoined leg makes
                // the sum exceed U, so it never replaces an entry.
                const std::uint32_t sum = upper(i, k) + upper(k, j);
                if (sum < Dist[i][j]) Dist[i][j] = std::uint16_t(sum);
            }
        }
    for (std::size_t i = 2; i <= n; ++i)
        for (std::size_t j = 1; j < i; ++j) Dist[i][j] = Dist[j][i];
}

bool ReachableWithoutBlock(const Graph& G, std::uint16_t s, std::uint16_t t, const massiv& labels,
                           std::uint16_t b) {
    return BreadthFirst(G, s, &labels, b).distance[t] != SearchTree::Unreached;
}

RealMatrix DenseBlockReliab(const std::vector<BlockRow>& rows, std::uint16_t D) {
    RealMatrix table(rows.size(), massiv2(std::size_t(D) + 1, 0.0));
    // Each row's top must not exceed D, or the write runs past the table's row.
    for (std::size_t k = 1; k < rows.size(); ++k)
        for (std::uint32_t w = rows[k].minDist; w <= rows[k].top; ++w) table[k][w] = rows[k].at(w);
    return table;
}

} // namespace rel
