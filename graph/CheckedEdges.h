// The one checked-graph builder from edges. Every reader of edges (edge lists, graph files,
// Python's tuples) adds its links here and turns a refused link into a message in its own terms:
// a line of a file, a vertex name, a tuple.
#pragma once

#include "graph/GraphOperations.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace rel {

// What Add made of a link.
enum class LinkFault {
    None,     // a new edge
    Merged,   // a parallel link, merged into the edge of its pair
    Loop,     // both ends alike: not added
    Repeated, // a second link of a pair while parallel links are refused: not added
    TooMany,  // a new edge beyond the MaxFOEntries / 2 a graph may have: not added
};

struct LinkOutcome {
    LinkFault fault = LinkFault::None;
    std::size_t edge = 0; // the edge of the pair (Merged, Repeated)
};

// One edge as collected: its ends as first listed, the caller's tag of its first link (a line
// number, a position), the number of links it stands for and whether one came without p.
struct CollectedEdge {
    std::uint16_t u = 0, v = 0;
    std::size_t tag = 0;
    std::size_t links = 0;
    bool missingP = false;
    double p = 0.0; // the one link's reliability, kept exactly
    double q = 1.0; // the product of the links' failure probabilities (q, else 1 - p)
    // The sum of log(failure probability) over the links, each from log1p(-p) where p is below
    // one half: the merged p of links too unreliable for their 1 - p to show.
    double logFails = 0.0;
};

// An edge that stands for `links` parallel links, each working with p and failing with q (1 - p,
// or its more precise failure probability): it fails when every link does. Gives the edge's
// {p, q}: from log(1 - p) for p below one half, so that a link too unreliable for 1 - p to show
// still counts each time, else q^links.
// Preconditions: 0 <= p <= 1, 0 <= q <= 1, links >= 1.
struct LinkChances {
    double p, q;
};
LinkChances ParallelLinks(double p, double q, std::uint32_t links);

class CheckedEdges {
public:
    // With mergeParallel, links between the same two vertices are one edge that works when any
    // of them does (q = q1 q2 ..., p = 1 - q, or -expm1(sum of log qi) where q is above one half,
    // so that links of p = 1e-300 still add up; a single link keeps its p exactly); without, the
    // second is refused.
    explicit CheckedEdges(bool mergeParallel) : merge_(mergeParallel) {}

    // Adds the link u-v (vertex numbers from 1) with its reliability, or with none. tag is the
    // caller's own locator for messages. q, when given, is the link's failure probability to
    // more precision than 1 - p (from decimal text, ComplementOfDecimal). A refused link leaves
    // the builder as it was.
    LinkOutcome Add(std::uint16_t u, std::uint16_t v, std::optional<double> p, std::size_t tag,
                    std::optional<double> q = std::nullopt);

    const std::vector<CollectedEdge>& Edges() const { return edges_; }
    // Links merged into an edge added before them.
    std::size_t Parallel() const { return parallel_; }
    // The first edge (in the order of first links) with a link that came without p.
    const CollectedEdge* FirstWithoutP() const;

    // The graph of max(vertices, largest end) vertices, each listing its neighbours in the order
    // of the edges' first links; an edge without p gets missingP (and missingQ, when it is not
    // negative, as its failure probability). Q holds the failure probabilities where one says
    // more than 1 - p. With links set, *links receives the number of links of each FO entry's
    // edge when some edge stands for several, else is cleared.
    Graph Build(std::size_t vertices, double missingP, std::vector<std::uint32_t>* links = nullptr,
                double missingQ = -1.0) const;

private:
    bool merge_;
    std::vector<CollectedEdge> edges_;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> edgeOf_;
    std::size_t parallel_ = 0;
    std::uint16_t largest_ = 0;
};

} // namespace rel
