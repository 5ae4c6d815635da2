// Reference forms of the decomposition's tables and tests: the plain all-pairs distance matrix,
// the one-block-at-a-time chain test and the dense budget table. The calculation itself does not
// use them (it reads the chain off one breadth-first path and keeps block rows sparse); they stay
// for checking it, and for inspection.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/ChainDecomposition.h"

#include <cstdint>
#include <vector>

namespace rel {

// All-pairs distances in edges (Floyd-Warshall on the upper triangle, then mirrored).
//
// Output: Dist has n + 1 rows of n + 1 entries, indexed by vertex number; row and column 0 and
// the diagonal are 0; Dist[u][v] is the number of edges of a shortest u-v path, or the
// unreachable value n*n (65535 when n*n does not fit 16 bits) when u and v are not joined.
// O(n^3) time and O(n^2) memory: meant for small graphs. Precondition: G is well formed.
void GetDistanceMatrix(const Graph& G, matrix& Dist);

// Whether t is reached from s by a breadth-first search that never uses an FO entry labelled b.
// A block b is on the chain exactly when this is false.
bool ReachableWithoutBlock(const Graph& G, std::uint16_t s, std::uint16_t t, const massiv& labels,
                           std::uint16_t b);

// The rows as the dense table BlockReliab: K + 1 rows of D + 1 entries, 0 outside each block's
// budgets minDist..top.
RealMatrix DenseBlockReliab(const std::vector<BlockRow>& rows, std::uint16_t D);

} // namespace rel
