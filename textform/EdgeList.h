// Graphs written as edge lists: one edge per line, "u v", "u v p" or "u v q=X".
#pragma once

#include "graph/CheckedEdges.h"

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace rel {

// Reads an edge list. Vertices are numbered from 1; "#" starts a comment; blank lines are
// ignored; p is a decimal number with a point, from 0 to 1, and overrides defaultP; "q=X" gives
// the failure probability X instead. Either way the other one comes from the same text by
// decimal subtraction (ComplementOfDecimal), and Q keeps the failure probabilities. The graph
// has max(largest vertex number, vertices) vertices, each listing its neighbours in line order.
// Vertex numbers may have leading zeros; a UTF-8 byte order mark at the start is skipped.
// Throws ConversionError "name:line: message" for a bad line (not numbers, a vertex 0, a loop,
// a repeated edge, p outside [0, 1], no p and no defaultP, a line longer than MaxEdgeLineBytes)
// and for more edges than FO can hold, and "cannot read name" when the stream fails.
// Offending tokens are quoted with ShowToken.
inline constexpr std::size_t MaxEdgeLineBytes = std::size_t(1) << 20;
Graph ReadEdgeList(std::istream& in, const std::string& name, std::optional<double> defaultP,
                   std::size_t vertices = 0, std::optional<double> defaultQ = std::nullopt);

// The lines of an edge list as ReadEdgeList checks them, added to edges with their line numbers
// as tags. With keepMissing, a line without p and no defaultP is a link without p instead of an
// error. Whether a repeated edge is refused or merged is edges' own rule; a refused one is
// "name:line: the edge u-v is listed twice (first on line k)". Returns the number of lines that
// give p. defaultQ, when given, is defaultP's failure probability (from the same text).
std::size_t ReadEdgeLinks(std::istream& in, const std::string& name, std::optional<double> defaultP,
                          bool keepMissing, CheckedEdges& edges,
                          std::optional<double> defaultQ = std::nullopt);

} // namespace rel
