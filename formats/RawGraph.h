// The one checked-graph builder: what a GraphML, GML or SNDlib reader found in a file, turned
// into a graph that keeps every convention, with its names, reliabilities and a note of what was
// merged or dropped.
#pragma once

#include "formats/GraphFiles.h"
#include "graph/GraphOperations.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rel {

// A link as a file lists it: its ends (vertex indices from 0), its reliability when the file
// gives one, and its line in the file (0 when unknown).
struct RawLink {
    std::size_t u = 0, v = 0;
    std::optional<double> p;
    std::optional<double> q; // with p: the failure probability from the same text
    std::size_t line = 0;
    bool directed = false; // an arc from u to v
};

// A vertex as a file lists it: its id in the file and the attributes that may name it.
struct RawVertex {
    std::string id;
    std::optional<std::string> name, label;
};

// The reliability of a link from the text of its reliability attribute, or, with failure, from
// the text of its "unreliability" attribute (the failure probability): the one given is read, the
// other comes from the same text by decimal subtraction (ComplementOfDecimal). Returns what is
// wrong with the text for the reader's message, after "the edge u-v": " has p 'x', which is not a
// number" or " has the reliability 1.5, outside [0, 1]" (" has the failure probability ...").
std::optional<std::string> ReadLinkChance(std::string_view text, const std::string& attribute,
                                          bool failure, RawLink& link);

// How a writer gives an edge's chance: the reliability's shortest decimal, which reads back to
// the same p and (by decimal subtraction) to the same q; or, where q is one that text would not
// give back (q = 1e-300 under p = 1), the failure probability's, for the "unreliability"
// attribute or the q= column.
struct WrittenChance {
    bool failure = false;
    std::string text;
};
WrittenChance WriteLinkChance(const WeightedEdge& e);

struct RawGraph {
    std::vector<RawVertex> vertices;
    std::vector<RawLink> links;
    // The file's own ids are the numbering: GraphML's n0, n1, ... or GML's 0, 1, ...; ids that
    // are just that are no names.
    std::string plainIdPrefix;
};

// A link named by the ids of its ends, kept until every node of the file is known (GraphML and
// GML may list edges before the nodes they join).
struct PendingLink {
    std::string source, target;
    RawLink link; // its p, line and direction; the ends are filled in by ResolveLinks
};

// Adds the pending links to raw, each end looked up among the ids in index; an id that is no
// node is refused: "name:line: an edge names the vertex 'x', which is not a node of the file".
void ResolveLinks(RawGraph& raw, std::vector<PendingLink> pending,
                  const std::map<std::string, std::size_t>& index, const std::string& name);

// What reading merged or dropped: "3 parallel links merged, 2 self-loops dropped", or "".
std::string MergeNote(std::size_t parallel, std::size_t loops);

// Most links a file may list before it is refused while it is read; merged parallel links count.
inline constexpr std::size_t MaxFileLinks = MaxFOEntries / 2;

// The graph of a file's vertices and links.
//
// Names: the attribute "name" where it tells every vertex apart (no vertex without one, none
// empty, no two alike), else "label", else the file's ids; names that are just the numbering
// (1..n, or ids 0..n-1 and n0..n(n-1), as the Topology Zoo, igraph and networkx write them) are
// dropped, so that vertex k is the file's k-th node.
// Links: a self-loop is dropped (no path uses it); links between the same two vertices are merged
// into one edge that works when any of them does (q = q1 q2 ..., p = 1 - q), recorded in
// GraphFile::links, with a note "3 parallel links merged, 2 self-loops dropped". An arc of a
// directed file is refused unless options.asUndirected, which reads each arc as a link and a
// pair of opposite arcs with the same p as one link. options.strict refuses parallel links and
// self-loops instead, naming the first.
// Reliabilities: as ReadGraphFile describes (the attribute, else options.defaultP; some edges
// without one and no default is an error naming the first).
// Throws ConversionError "name:line: message" or "name: message".
GraphFile BuildGraphFile(const RawGraph& raw, const std::string& name,
                         const GraphReadOptions& options);

} // namespace rel
