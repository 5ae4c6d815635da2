#include "graph/CheckedEdges.h"

#include <algorithm>
#include <cmath>

namespace rel {

LinkChances ParallelLinks(double p, double q, std::uint32_t links) {
    if (links <= 1) return {p, q};
    if (p < 0.5) {
        const double fails = double(links) * std::log1p(-p);
        return {-std::expm1(fails), std::exp(fails)};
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

// A merged edge's reliability: 1 - q cancels where q is near 1.
double MergedP(const CollectedEdge& edge) {
    return edge.q < 0.5 ? 1.0 - edge.q : -std::expm1(edge.logFails);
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

const CollectedEdge* CheckedEdges::FirstWithoutP() const {
    for (const CollectedEdge& edge : edges_)
        if (edge.missingP) return &edge;
    return nullptr;
}

Graph CheckedEdges::Build(std::size_t vertices, double missingP, std::vector<std::uint32_t>* links,
                          double missingQ) const {
    std::vector<WeightedEdge> list;
    list.reserve(edges_.size());
    for (const CollectedEdge& edge : edges_)
        list.push_back({edge.u, edge.v,
                        edge.missingP     ? missingP
                        : edge.links == 1 ? edge.p
                                          : MergedP(edge),
                        edge.missingP ? missingQ : edge.q});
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
