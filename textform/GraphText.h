// The text form of a graph: KAO and FO as integers separated by commas, and one edge
// reliability for every edge.
#pragma once

#include "graph/TypesUnit.h"
#include "textform/Numbers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rel {

// Reads a graph from its three texts, in the order KAO, FO, reliability.
//
// A non-empty KAO or FO text gets a comma appended and is cut at every comma; each token is read
// by ParseInteger16 (so a trailing comma or two commas in a row give an empty token, which is no
// integer). An empty text gives an empty array. An empty FO text leaves P empty and the
// reliability text unread; otherwise every P entry is ParseFloat(reliability, separator), and Q
// holds ComplementOfDecimal of the same text where that says more than 1 - P.
// Throws ConversionError at the first bad token, and for a KAO of more than 65536 numbers or an
// FO of more than 65535 (16-bit offsets cannot address more).
Graph ReadGraphText(std::string_view kao, std::string_view fo, std::string_view reliability,
                    char separator);

enum class GraphVerdict {
    Accepted,
    Empty,   // KAO holds one number and FO and P are empty: no vertex at all
    Rejected // breaks the conventions of the KAO,FO form
};

// Whether G obeys the conventions of the KAO,FO form and has at least one vertex: KAO[0] = 0,
// KAO never decreases, FO and P as long as KAO[n], FO entries from 1 to n, symmetric lists
// without loops or repeated neighbours, every P value in [0, 1] (not NaN) and equal on both
// entries of an edge. Connectivity is not required. Never reads outside the arrays.
GraphVerdict CheckGraph(const Graph& G);

// The message for terminals outside 1..n, or nothing when both are vertices of G.
std::optional<std::string> TerminalsError(const Graph& G, std::uint32_t s, std::uint32_t t);

// The entries of an array as decimal numbers separated by single commas: {0, 2, 3} -> "0,2,3".
// ReadGraphText reads the text back into the same array.
std::string ShowGraphText(const massiv& values);

} // namespace rel
