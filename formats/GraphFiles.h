// Graphs in files: the edge list, the KAO/FO text, GraphML, GML (read and write) and DOT
// (write). GraphML, GML and DOT go through igraph; the edge list and the KAO/FO text are our own.
#pragma once

#include "graph/TypesUnit.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rel {

enum class GraphFormat {
    EdgeList, // "u v [p]" per line, vertices numbered from 1, "#" comments
    KaoFo,    // "KAO=0,2,..." and "FO=4,5,..." lines, optionally "P=0.9,..." (one per FO entry)
    GraphML,
    GML,
    SNDlib, // read only: SNDlib's native and XML network files
    DOT     // written only
};

// A graph with what a file says about it beyond the arrays.
struct GraphFile {
    Graph graph;
    // Vertex names, names[v - 1] for vertex v; empty when the vertices are just their numbers
    // (an edge list, the KAO/FO text, or names that are exactly 1..n). Every name tells its vertex
    // apart; "" for a vertex whose label in the file is missing, empty or shared with another.
    std::vector<std::string> names;
    // Whether the reliabilities came from the file (one per edge) rather than from a default.
    bool perEdge = false;
    // Per FO entry, how many parallel links of the file its edge stands for; empty when every
    // edge is one link. Without reliabilities, a caller that gives every link the reliability p
    // gives such an edge 1 - (1 - p)^links (ParallelLinks).
    std::vector<std::uint32_t> links;
    // What the reader merged or dropped, for one line to the user ("3 parallel links merged,
    // 2 self-loops dropped"); empty when nothing.
    std::string note;
    // The labels of the file that several vertices share, with those vertices (ascending).
    std::map<std::string, std::vector<std::uint16_t>> sharedNames;

    friend bool operator==(const GraphFile&, const GraphFile&) = default;
};

struct GraphReadOptions {
    // The edge attribute holding the reliability (GraphML and GML).
    std::string pAttribute = "p";
    // The reliability of an edge that carries none in the file.
    std::optional<double> defaultP;
    // Its failure probability, when known to more precision than 1 - defaultP (from the text of
    // --p or --q).
    std::optional<double> defaultQ;
    // For edge lists: at least this many vertices.
    std::size_t vertices = 0;
    // GraphML, GML, SNDlib: refuse parallel links and self-loops rather than merge and drop them.
    bool strict = false;
    // Edge lists and the KAO/FO text: merge an edge listed again as a parallel link rather than
    // refuse it (a duplicate there is usually a typing mistake).
    bool mergeParallel = false;
    // Directed files: read each arc as a link (a pair of opposite arcs as one) rather than refuse.
    bool asUndirected = false;
};

// The format a file name's extension stands for: .txt .edges .el .edgelist (edge list), .kao
// .kaofo (KAO/FO text), .graphml .xml, .gml, .dot .gv; nothing for another extension.
std::optional<GraphFormat> FormatFromPath(std::string_view path);

// The format of a name as the command line takes it: "edges", "kaofo", "graphml", "gml", "dot".
std::optional<GraphFormat> FormatFromName(std::string_view name);
const char* FormatName(GraphFormat format);

// The format a text looks like: "KAO=" first is the KAO/FO text, "<" is GraphML, a GML key
// ("graph", "Creator", "Version") is GML, anything else an edge list.
GraphFormat SniffFormat(std::string_view text);

// Reads a graph from the whole text of a file called `name` (used in messages).
//
// Every edge gets the reliability the file gives it (the attribute pAttribute in GraphML and GML,
// the third column of an edge list, the P line of the KAO/FO text), or options.defaultP. When no
// edge has one and there is no default, P is left empty (perEdge false) for the caller to fill;
// when only some edges have one and there is no default, that is an error.
// Vertices keep their file order and are numbered from 1; each lists its neighbours in the order
// of the edges in the file. The graph keeps every convention of the KAO,FO form (ConventionError
// finds nothing once P is filled), so that it can be calculated and written as it is.
//
// Throws ConversionError "name: message", with ":line" where the reader reports a line, for a
// text that is not of the format, a reliability outside [0, 1] or not a number, a loop, an edge
// listed twice, more than 65535 vertices or FO entries, and an edge with an unknown endpoint.
// DOT cannot be read.
GraphFile ReadGraphFile(std::string_view text, GraphFormat format, const std::string& name,
                        const GraphReadOptions& options = {});

// The text of a file holding G in the given format. Reliabilities are written as the shortest
// decimal that reads back to the same double, under pAttribute in GraphML, GML and DOT; vertex
// names as the attribute "name" (GraphML, GML, DOT). The edge list and the KAO/FO text have no
// names; the edge list's first line says how many vertices there are. Throws
// std::invalid_argument when pAttribute is no IsAttributeName. Precondition: G keeps the
// conventions of the KAO,FO form (CheckGraph).
std::string WriteGraphFile(const GraphFile& file, GraphFormat format,
                           const std::string& pAttribute = "p");

// Whether a name can be the reliability's attribute in a written file: a letter followed by
// letters, digits or "_", and not "name" or "id" (the vertices' own attributes).
bool IsAttributeName(std::string_view name);

} // namespace rel
