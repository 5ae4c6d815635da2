// The s-t paths of at most D edges, and the table of the edges that lie on them.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"

#include <cstdint>
#include <vector>

namespace rel {

// Path list: one path per row, the vertex sequence from s to t. Row numbers are path indices.
struct PathList {
    matrix paths;
    std::uint16_t longest = 0; // largest edge count among the paths; 0 when there are none
};

// One row of the edge table: an edge u < v and the indices of the paths that use it, ascending.
struct EdgeRow {
    std::uint16_t u = 0;
    std::uint16_t v = 0;
    std::vector<std::uint32_t> paths;

    friend bool operator==(const EdgeRow&, const EdgeRow&) = default;
};
using EdgeTable = std::vector<EdgeRow>;

// Lists every s-t path of at most D edges, depth first.
//
// From each vertex the neighbours are tried in FO order; a neighbour equal to t closes a path
// (t is never passed through), a vertex already on the path is skipped. So the paths come out
// in lexicographic order of the FO positions chosen at each step. With s = t the list holds the
// closed walks that leave s and return to it.
//
// Precondition: G is well formed, 1 <= s, t <= n. Output: the paths and the longest edge count.
// The depth of the walk costs no stack: a path of any length fits. With a budget, the list is
// charged to it (MemoryLimitExceeded when it does not fit) and stop requests are honoured.
PathList EnumeratePaths(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                        Budget* budget = nullptr);

// Builds the edge table of a path list.
//
// Candidates are the edges (u, v) with u < v, taken by u ascending and, for one u, in the FO
// order of u's list. A candidate gets a row holding, for each path in order, its index once for
// every step of the path along the edge (either direction); a candidate on no path gets no row.
EdgeTable BuildEdgeTable(const Graph& G, const matrix& paths);

// The last FO position in the list of u that names v, or UINT32_MAX when u does not list v.
// The reliability of the edge {u, v} is P[EdgePosition(G, u, v)].
std::uint32_t EdgePosition(const Graph& G, std::uint16_t u, std::uint16_t v);

} // namespace rel
