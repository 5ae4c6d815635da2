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

// Walks the s-t paths of at most D edges depth first, the one walk behind EnumeratePaths and the
// seam's test for graphs of few paths.
//
// From each vertex the neighbours are tried in FO order; a neighbour equal to t closes a path
// (t is never passed through), a vertex already on the path is skipped. step() comes before each
// step of the walk and path(prefix) with each path found (prefix: s up to the vertex before t);
// either returning false ends the walk, and then WalkPaths returns false. The depth of the walk
// costs no stack. Precondition: G is well formed, 1 <= s, t <= n.
template <typename Step, typename Found>
bool WalkPaths(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D, Step step,
               Found path) {
    const std::size_t n = G.KAO.size() - 1;
    std::vector<char> onPath(n + 1, 0);
    massiv prefix{s};
    std::vector<std::uint32_t> next{G.KAO[s - 1]}; // next FO position to try, per prefix vertex
    onPath[s] = 1;
    const std::size_t maxEntries = std::size_t(D) + 1;
    while (!prefix.empty()) {
        if (!step()) return false;
        const std::uint16_t x = prefix.back();
        std::uint32_t& j = next.back();
        if (prefix.size() >= maxEntries || j >= G.KAO[x]) {
            onPath[x] = 0;
            prefix.pop_back();
            next.pop_back();
            continue;
        }
        const std::uint16_t w = G.FO[j++];
        if (w == t) {
            if (!path(prefix)) return false;
        } else if (!onPath[w]) {
            onPath[w] = 1;
            prefix.push_back(w);
            next.push_back(G.KAO[w - 1]);
        }
    }
    return true;
}

// Lists every s-t path of at most D edges, depth first (WalkPaths).
//
// So the paths come out in lexicographic order of the FO positions chosen at each step. With s = t
// the list holds the closed walks that leave s and return to it.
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
