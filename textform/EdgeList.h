// Graphs written as edge lists: one edge per line, "u v" or "u v p".
#pragma once

#include "graph/TypesUnit.h"

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace rel {

// Reads an edge list. Vertices are numbered from 1; "#" starts a comment; blank lines are
// ignored; p is a decimal number with a point, from 0 to 1, and overrides defaultP. The graph
// has max(largest vertex number, vertices) vertices, each listing its neighbours in line order.
// Vertex numbers may have leading zeros; a UTF-8 byte order mark at the start is skipped.
// Throws ConversionError "name:line: message" for a bad line (not numbers, a vertex 0, a loop,
// a repeated edge, p outside [0, 1], no p and no defaultP, a line longer than MaxEdgeLineBytes)
// and for more edges than FO can hold, and "cannot read name" when the stream fails.
// Offending tokens are quoted with ShowToken.
inline constexpr std::size_t MaxEdgeLineBytes = std::size_t(1) << 20;

//
// With merge set, an edge listed again is no error: the lines are parallel links of one edge,
// which works when any of them does (p = 1 - (1 - p1)(1 - p2)...), and merge receives, per FO
// entry, the number of links its edge stands for. A p below 0 (a caller's marker for
// "none given") merges with another marker into the marker.
Graph ReadEdgeList(std::istream& in, const std::string& name, std::optional<double> defaultP,
                   std::size_t vertices = 0, std::vector<std::uint32_t>* merge = nullptr);

} // namespace rel
