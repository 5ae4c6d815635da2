// Pieces of a graph that hang between two of its vertices and hold no terminal: a path between
// terminals crosses such a piece from one of the two to the other or not at all, so the piece
// counts only through the length of its shortest crossing, and can be drawn as a bundle of
// parallel edges.
#pragma once

#include "reliability/EngineCommon.h"
#include "reliability/diagram/DiagramCommon.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rel::diagram {

// A piece: the edges of `edges` (by index) that touch a component of the graph without x and y.
struct Piece {
    std::uint16_t x = 0, y = 0;
    std::vector<std::size_t> edges;
};

// Pieces of the graph of `edges` to draw as bundles, pairwise without an edge or an inner vertex
// in common, the largest first.
//
// Definition: for two vertices x and y, not both terminals, a piece is a connected component C of
// the graph without x and y that holds no terminal, with the edges that touch it. Every simple
// path between two terminals that enters C enters it from x or y and leaves it by the other, so
// the chance that the terminals lie pairwise within w over the working edges depends on the piece
// only through the length of the shortest x-y route inside it. With two terminals s and t: every
// simple s-t path.
//
// Only pieces with an inner vertex of degree three or more are returned: a piece of vertices of
// degree two is a chain, which the series reduction draws as one edge already (and finding none
// leaves a calculation exactly as it was), and none with more than half of the vertices. Among
// overlapping pieces the one with more inner vertices is kept. None at all on a graph of more
// than MaxPieceSearchVertices vertices with edges. Preconditions: the endpoints lie in 1..n;
// at least two distinct terminals. O(n (n + edges)) time and O(n^2) memory.
inline constexpr std::size_t MaxPieceSearchVertices = 3000;
std::vector<Piece> FindPieces(const std::vector<Edge>& edges, std::size_t n,
                              const std::vector<std::uint16_t>& terminals);
inline std::vector<Piece> FindPieces(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s,
                                     std::uint16_t t) {
    return FindPieces(edges, n, std::vector<std::uint16_t>{s, t});
}

// The longest crossing of the piece that a path of total length at most `bound` between two
// different terminals can use: `bound` less the shortest way from one terminal to one end and
// from the other end to another terminal over the edges outside the piece (lengths counted,
// reliabilities not); 0 when there is none.
std::uint16_t CrossingBound(const std::vector<Edge>& edges, std::size_t n,
                            const std::vector<std::uint16_t>& terminals, const Piece& piece,
                            std::uint16_t bound);
inline std::uint16_t CrossingBound(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s,
                                   std::uint16_t t, const Piece& piece, std::uint16_t bound) {
    return CrossingBound(edges, n, std::vector<std::uint16_t>{s, t}, piece, bound);
}

// The parallel x-y edges that stand for a piece: their working ones' shortest length has the law
// of the piece's shortest crossing, and their lengths are those of its simple crossings.
// within[w - 1] is the chance that the piece joins x and y within w (w = 1..within.size()), the
// last entry holding for every larger w up to `bound`; `lengths` are the lengths of its simple
// x-y paths up to `bound`. One edge of length w for each w at which the crossing can first
// succeed: it works with P(L = w) / P(L >= w) and fails with P(L > w) / P(L >= w), each to full
// relative precision where the chances carry it, so that the shortest working edge has length w
// with chance P(L = w). And one edge that never works for each other length of `lengths`, so that
// the longest path within a bound is the graph's. Ascending by length.
std::vector<Edge> Bundle(std::uint16_t x, std::uint16_t y, const std::vector<Chance>& within,
                         const std::vector<std::uint16_t>& lengths, std::uint16_t bound);

} // namespace rel::diagram
