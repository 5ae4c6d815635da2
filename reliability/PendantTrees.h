// Terminals on trees that hang off the rest of the graph, moved to where their tree hangs.
#pragma once

#include "reliability/EngineCommon.h"
#include "reliability/diagram/DiagramCommon.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rel {

// Several terminals where some hang off the rest of the graph by a tree.
//
// Definition: a vertex of degree one in the graph of seq that is no terminal lies on no route
// between two terminals, and its edge is dropped. A terminal x of degree one, offset o, hangs off
// its neighbour u by the edge x-u: every route from x to another terminal uses that edge and then
// leaves u, so the query holds exactly when the edge works and every pair holds with x standing
// at u with offset o + 1 (its distance to any terminal b is d(u, b) + o + 1). Two terminals that
// come to stand at one vertex are one, with the larger offset: their own pair, o1 + o2 edges
// apart, is within the bound whenever every pair of the original terminals can be; the smaller
// offset's pairs are implied by the larger's. This repeats until no leaf is left or one
// terminal is.
//
// A query on the rest then asks, at bound d, that every pair a, b of `terminals` is joined within
// d - offset(a) - offset(b); its value times trees.r is the original one, and its failure q
// gives trees.q + trees.r q.
struct PeeledTerminals {
    std::vector<diagram::Edge> seq;       // the edges left, in the order given
    std::vector<std::uint16_t> terminals; // where the terminals stand now, each vertex once
    std::vector<std::uint16_t> offsets;   // per terminal: the edges of its tree beyond its vertex
    Chance trees = Sure;                  // every peeled edge of a terminal's tree works / not
    std::size_t peeled = 0;               // edges peeled off with a terminal
};

// Peels the trees off seq (edges of distinct vertex pairs, vertices 1..n) for the distinct
// terminals K (at least two). The result keeps at least one terminal; with one, no edge is left
// and the query's value is trees alone.
PeeledTerminals PeelPendantTrees(const std::vector<diagram::Edge>& seq, std::size_t n,
                                 const std::vector<std::uint16_t>& K);

// The same query over plain terminals for an engine that knows no offsets: each terminal with
// offset o gets a path of o sure edges (p = 1) to a vertex that stands for it, taken from the
// vertices 1..n no edge of seq touches (each peeled edge left one); the path's edges go just
// before the first edge of seq at its vertex.
void OffsetsAsPaths(std::vector<diagram::Edge>& seq, std::size_t n,
                    std::vector<std::uint16_t>& terminals,
                    const std::vector<std::uint16_t>& offsets);

} // namespace rel
