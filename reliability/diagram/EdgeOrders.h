// The edge orders of the decision-diagram engine: the factoring's input order, the edges near
// enough to matter, and the automatic orders that keep the frontier narrow.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"
#include "reliability/diagram/DiagramCommon.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rel::diagram {

// The factoring's edge numbering: by smaller endpoint, then that endpoint's FO order; each edge
// with the reliability and failure probability of the entry EdgePosition finds.
std::vector<Edge> InputOrder(const Graph& G);

// The edges of G, in the input order, that can lie on an s-t walk of at most `bound` edges: the
// only ones a path within the bound can use.
std::vector<Edge> NearEdges(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t bound);

// Frontier profile of an edge sequence: the widest frontier (s and t always count) and the sum
// over the levels, the cost measure of an order.
std::pair<std::size_t, std::size_t> FrontierProfile(const std::vector<Edge>& seq, std::size_t n,
                                                    std::uint16_t s, std::uint16_t t);

// The edges in the order of their later endpoint in a vertex order, then of the earlier one.
std::vector<Edge> ByVertexOrder(const std::vector<Edge>& edges,
                                const std::vector<std::uint16_t>& order, std::size_t n);

// Vertex orders that keep the frontier narrow: breadth first from one terminal with the other
// placed second, and a greedy order that adds the vertex that grows the frontier least.
std::vector<Edge> AutoOrder(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s,
                            std::uint16_t t, FactoringStats& stats);

} // namespace rel::diagram
