// Series and parallel reduction of a block's edges for the bounded-path diagrams and the
// classical engine.
#pragma once

#include "reliability/diagram/DiagramCommon.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rel::diagram {

// The input edges an edge of a reduction stands for, by index, each with the derivative of the
// edge's p by that input edge's p: along a chain the product of the other edges' p, across
// parallel edges the product of the others' q (exact products, no difference formed).
using EdgeSources = std::vector<std::pair<std::uint32_t, double>>;

// The edges with every chain through vertices of degree two drawn as one edge, and parallel edges
// of one length drawn as one.
//
// A simple s-t path that enters a vertex other than s and t of degree two leaves it by the other
// edge, so such a vertex's two edges u-v-w count as one edge u-w of the two lengths' sum that
// works when both do (p = p1 p2, q = q1 + p1 q2). Two edges between the same vertices with one
// length count as one that works when either does (q = q1 q2, p = p1 + q1 p2). An edge a path
// cannot use (to a vertex other than s and t of degree one, both edges of a degree-two vertex to
// one neighbour, a chain longer than `bound`) is left out. Repeated until nothing changes.
//
// Output: for every w up to `bound`, the chance that s and t lie within total length w over the
// result's working edges is the chance that they lie within w edges over the input's, up to
// rounding, and so is the chance that they do not (each q to full relative precision); the
// longest simple s-t path within `bound` has the same length. No vertex other than s and t keeps
// one or two edges; each length is at most `bound`. The order of the result follows the input's
// (each edge where the first edge it stands for was). sources, when given, receives each result
// edge's EdgeSources; every input edge lies in at most one of them (none when left out).
// Preconditions: the endpoints lie in 1..n; s != t; every length is at least 1.
std::vector<Edge> SeriesParallelReduced(const std::vector<Edge>& edges, std::size_t n,
                                        std::uint16_t s, std::uint16_t t, std::uint16_t bound,
                                        std::vector<EdgeSources>* sources = nullptr);

// The same reduction for classical reliability, where a path may be of any length, with every
// vertex of `terminals` kept as s and t are above: a chain of any length counts as one edge, and
// parallel edges always merge. Every edge of the result has length 1.
//
// Output: the chance that the result's working edges join all of the terminals is the input's,
// up to rounding, and so is the chance that they do not (each q to full relative precision). No
// vertex but the terminals keeps one or two edges. The order follows the input's as above;
// sources, when given, as above.
// Preconditions: the endpoints and the terminals lie in 1..n.
std::vector<Edge> SeriesParallelReducedAnyLength(std::vector<Edge> edges, std::size_t n,
                                                 const std::vector<std::uint16_t>& terminals,
                                                 std::vector<EdgeSources>* sources = nullptr);

// SeriesParallelReduced(seq, ...) in seq's order of the vertices: the edges ordered as
// ByVertexOrder orders them by the vertices' first appearance in seq. An order chosen afresh for
// the reduced edges is narrower but often far worse for the closure (a generated graph of 50
// vertices and 100 edges at D = 7: 5.5 million splits against 2.9 million in the kept order).
std::vector<Edge> ReducedInOrder(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                 std::uint16_t t, std::uint16_t bound,
                                 std::vector<EdgeSources>* sources = nullptr);

// ReducedInOrder with every vertex of `terminals` kept as s and t are: for each pair of the
// terminals, the chance that it lies within total length w over the result's working edges, for
// every w up to `bound`, jointly over the pairs, is the input's (a simple path between two
// terminals leaves a vertex of degree two that is none by its other edge, and uses at most one of
// two parallel edges of one length). Preconditions as above, with at least two terminals.
std::vector<Edge> ReducedInOrder(const std::vector<Edge>& seq, std::size_t n,
                                 const std::vector<std::uint16_t>& terminals, std::uint16_t bound,
                                 std::vector<EdgeSources>* sources = nullptr);

// The derivatives by the input edges' p from those by the reduced edges' (derivative[j] for the
// edge whose EdgeSources are sources[j]), by the chain rule: entry i for input edge i, 0 for an
// edge left out. Preconditions: derivative and sources have one entry per reduced edge; every
// source index is below inputs.
std::vector<long double> InputDerivatives(const std::vector<double>& derivative,
                                          const std::vector<EdgeSources>& sources,
                                          std::size_t inputs);

} // namespace rel::diagram
