#include "graph/CheckedEdges.h"

#include <algorithm>
#include <cmath>

namespace rel {

namespace {

// The chances of an edge that fails with q, where q is below one half (and known in full), else
// with exp(logFails): the one of the two below a half in full, and the other 1 less it, so that
// they add up to 1 within a rounding, as every edge's must. (Each worked out on its own, from
// the product of the links' failures and from the sum of their logs, they missed 1 by the
// roundings of every link.)
LinkChances Complemented(double q, double logFails) {
    if (q < 0.5) return {1.0 - q, q};
    const double p = -std::expm1(logFails);
    return {p, 1.0 - p};
}

} // namespace

LinkChances ParallelLinks(double p, double q, std::uint32_t links) {
    if (links <= 1) return {p, q};
    if (p < 0.5) {
        const double fails = double(links) * std::log1p(-p);
        return Complemented(std::exp(fails), fails);
    }
    double fails = 1.0;
    for (std::uint32_t k = 0; k < links; ++k) fails *= q;
    return {1.0 - fails, fails};
}

namespace {

// log of a link's failure probability, from whichever of p and q holds it to full precision.
double LogFails(double p, double q) {
    return p < 0.5 ? std::log1p(-p) : std::log(q);
}

// A merged edge's chances: its p from the logs where 1 - q would cancel (q near 1).
LinkChances Merged(const CollectedEdge& edge) {
    return Complemented(edge.q, edge.logFails);
}

} // namespace

LinkOutcome CheckedEdges::Add(std::uint16_t u, std::uint16_t v, std::optional<double> p,
                              std::size_t tag, std::optional<double> q) {
    const double fails = q ? *q : p ? 1.0 - *p : 1.0;
    if (u == v) return {LinkFault::Loop, 0};
    const std::pair key{std::min(u, v), std::max(u, v)};
    if (const auto it = edgeOf_.find(key); it != edgeOf_.end()) {
        if (!merge_) return {LinkFault::Repeated, it->second};
        CollectedEdge& edge = edges_[it->second];
        ++edge.links;
        ++parallel_;
        if (p) {
            edge.q *= fails;
            edge.logFails += LogFails(*p, fails);
        } else
            edge.missingP = true;
        return {LinkFault::Merged, it->second};
    }
    if (2 * (edges_.size() + 1) > MaxFOEntries) return {LinkFault::TooMany, 0};
    edgeOf_.emplace(key, edges_.size());
    edges_.push_back({u, v, tag, 1, !p, p.value_or(0.0), fails, p ? LogFails(*p, fails) : 0.0});
    largest_ = std::max({largest_, u, v});
    return {LinkFault::None, edges_.size() - 1};
}

// One link without p marks its whole edge, even if the others had one.
const CollectedEdge* CheckedEdges::FirstWithoutP() const {
    for (const CollectedEdge& edge : edges_)
        if (edge.missingP) return &edge;
    return nullptr;
}

Graph CheckedEdges::Build(std::size_t vertices, double missingP, std::vector<std::uint32_t>* links,
                          double missingQ) const {
    std::vector<WeightedEdge> list;
    list.reserve(edges_.size());
    for (const CollectedEdge& edge : edges_) {
        const LinkChances chances = edge.missingP     ? LinkChances{missingP, missingQ}
                                    : edge.links == 1 ? LinkChances{edge.p, edge.q}
                                                      : Merged(edge);
        list.push_back({edge.u, edge.v, chances.p, chances.q});
    }
    Graph G = GraphFromEdges(std::max<std::size_t>(vertices, largest_), list);
    if (links) {
        links->clear();
        if (parallel_ > 0) {
            links->resize(G.FO.size());
            for (std::size_t x = 1; x < G.KAO.size(); ++x)
                for (std::uint32_t j = G.KAO[x - 1]; j < G.KAO[x]; ++j) {
                    const std::pair key{std::min(std::uint16_t(x), G.FO[j]),
                                        std::max(std::uint16_t(x), G.FO[j])};
                    (*links)[j] = std::uint32_t(edges_[edgeOf_.at(key)].links);
                }
        }
    }
    return G;
}

} // namespace rel
