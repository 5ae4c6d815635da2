// Operations on the structure of a Graph: reverse entries, a structural sanity test and the
// labelling of every FO entry with its block.
#pragma once

#include "graph/TypesUnit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rel {

// One undirected edge with its reliability and, when known to more precision than 1 - p, its
// failure probability.
struct WeightedEdge {
    std::uint16_t u, v;
    double p;
    double q = -1.0; // negative: 1 - p
};

// The edge's failure probability: q, or 1 - p when it gives none.
inline double FailureOf(const WeightedEdge& e) {
    return e.q >= 0.0 ? e.q : 1.0 - e.p;
}

// The graph of n vertices with the given edges, each vertex listing its neighbours in the order
// of the edges. Q is filled when some edge gives a q other than 1 - p (the edges without one
// get 1 - p), else left empty.
// Precondition: every endpoint is from 1 to n and 2 * edges.size() <= 65535.
Graph GraphFromEdges(std::size_t n, const std::vector<WeightedEdge>& edges);

// Gives G the failure probabilities Q (one per FO entry) where they say more than 1 - P: Q is
// kept when some entry differs from 1 - P[j], else G.Q is left empty.
void SetFailures(Graph& G, massiv2 Q);

// Every edge of a well-formed graph once, as (u, v, p, q) with u < v, in the order of its entry
// in the list of u; p is 0 when P is empty, q is -1 when Q is. GraphFromEdges of the result gives
// back the same graph.
std::vector<WeightedEdge> GraphEdges(const Graph& G);

// Marks an FO entry that has no reverse entry.
inline constexpr std::uint32_t NoReverseEntry = UINT32_MAX;

// True when G's arrays can be walked safely: KAO is not empty, KAO[0] = 0, KAO never decreases,
// KAO[n] = FO.size() = P.size(), Q empty or as long, and every FO entry is a vertex number from 1
// to n. Symmetry, loops and repeats are not tested (the graph check of the text form does that).
bool IsWellFormed(const Graph& G);

// The first convention of the KAO,FO form that G breaks, named with where it breaks it, or
// nothing when G keeps them all: KAO not empty and KAO[0] = 0, KAO never decreasing, FO and P as
// long as KAO[n], Q empty or as long, FO entries from 1 to n, no loops, no repeated neighbours,
// every entry mirrored in the other endpoint's list, every reliability and failure probability
// in [0, 1] (not NaN) and equal on both entries of an edge, p + q = 1 within the rounding of the
// two doubles. Connectivity is not required. O(n + FO.size()); never reads outside the arrays.
std::optional<std::string> ConventionError(const Graph& G);

// Reverse entries of a well-formed graph, in O(n + FO.size()).
//
// Result: one value per FO entry j (in the list of u, naming v = FO[j]): the last position p in
// the list of v with FO[p] = u, or NoReverseEntry when v does not list u.
std::vector<std::uint32_t> ReverseEntries(const Graph& G);

// Breadth-first search tree from s.
struct SearchTree {
    std::vector<std::uint32_t> distance; // per vertex (slot 0 unused); Unreached when not reached
    std::vector<std::uint32_t> parent;   // per vertex: the FO entry the search arrived by
    static constexpr std::uint32_t Unreached = UINT32_MAX;
};

// Distances in edges from s, every edge working. When labels are given, FO entries labelled
// avoid are not used. Precondition: G is well formed and 1 <= s <= n. O(n + FO.size()).
SearchTree BreadthFirst(const Graph& G, std::uint16_t s, const massiv* labels = nullptr,
                        std::uint16_t avoid = 0);

// Block labelling of the component of vertex 1.
//
// A block is a maximal 2-connected subgraph; a bridge is a block by itself. The search is a
// depth-first search from vertex 1 with discovery numbers, low points and a stack of pending FO
// entries; a block is closed and numbered when the search returns across the tree edge through
// which it entered the block, so along a branch the blocks farthest from vertex 1 get the lowest
// numbers. The search is iterative: a path of any length fits.
//
// Precondition: G is well formed and has n >= 1 vertices. Entries without a reverse entry are
// passed over. P is not read.
// Output: Blocks has FO.size() + 1 entries. Blocks[j] is the block number (1..B) of FO entry j,
// equal for both entries of an edge, or 0 for an entry outside the component of vertex 1.
// Blocks[FO.size()] = B, the number of blocks found.
void GetEdgeBlocks(const Graph& G, massiv& Blocks);

// The FO entries whose edge lies on some simple s-t path.
//
// An edge lies on a simple s-t path exactly when it shares a block with the edge s-t added to
// the graph; that block is found by a depth-first search that enters t from s first. Edges
// elsewhere (trees hanging off the route, blocks off the chain) cannot matter to any s-t query.
// Precondition: G is well formed, 1 <= s, t <= n. Entries without a reverse entry are passed
// over. Output: one flag per FO entry, equal for both entries of an edge; all 0 when s = t or t
// is not reachable from s. O(n + FO.size()), iterative.
std::vector<char> EntriesOnSimplePaths(const Graph& G, std::uint16_t s, std::uint16_t t);

// The FO entries on a simple path between two of the terminals K: the union of
// EntriesOnSimplePaths from the first terminal to each other one, which covers every pair.
// Precondition: as EntriesOnSimplePaths for each terminal. Output: one flag per FO entry; all 0
// for fewer than two terminals.
std::vector<char> EntriesBetweenTerminals(const Graph& G, const std::vector<std::uint16_t>& K);

} // namespace rel
