// Exact rational sums over all edge states, the reference for failure probabilities and link
// importance: every double taken as the exact rational it is.
#pragma once

#include "graph/GraphOperations.h"

#include <gmpxx.h>

#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

namespace reltest {

using Edge = rel::WeightedEdge;

// Whether every pair of the terminals lies within D over the edges whose bit is set.
inline bool AllJoined(std::size_t n, const std::vector<Edge>& edges, std::uint64_t mask,
                      const std::vector<std::uint16_t>& terminals, std::uint32_t D) {
    std::vector<std::vector<std::uint16_t>> adj(n + 1);
    for (std::size_t e = 0; e < edges.size(); ++e)
        if (mask >> e & 1) {
            adj[edges[e].u].push_back(edges[e].v);
            adj[edges[e].v].push_back(edges[e].u);
        }
    for (std::uint16_t s : terminals) {
        std::vector<std::uint32_t> dist(n + 1, UINT32_MAX);
        std::queue<std::uint16_t> queue;
        dist[s] = 0;
        queue.push(s);
        while (!queue.empty()) {
            const auto u = queue.front();
            queue.pop();
            for (auto w : adj[u])
                if (dist[w] == UINT32_MAX) {
                    dist[w] = dist[u] + 1;
                    queue.push(w);
                }
        }
        for (std::uint16_t t : terminals)
            if (dist[t] > D) return false;
    }
    return true;
}

// Whether t lies within D of s over the edges whose bit is set.
inline bool Joined(std::size_t n, const std::vector<Edge>& edges, std::uint64_t mask,
                   std::uint16_t s, std::uint16_t t, std::uint32_t D) {
    return AllJoined(n, edges, mask, {s, t}, D);
}

// Q exactly: the sum over the failing edge states of the product of q (failed) and 1 - q
// (working), with the doubles q taken as the exact rationals they are. Edges that always work
// (q = 0) or never do (p = 0) have one state of weight 1, so only the others are enumerated.
// With several terminals: the states under which some pair of them lies farther than D apart.
inline mpq_class ExactFailure(std::size_t n, const std::vector<Edge>& edges,
                              const std::vector<std::uint16_t>& terminals, std::uint32_t D) {
    std::vector<Edge> ordered; // the edges that always work, then the uncertain ones
    for (const Edge& e : edges)
        if (rel::FailureOf(e) == 0.0) ordered.push_back(e);
    const std::size_t sure = ordered.size();
    for (const Edge& e : edges)
        if (e.p != 0.0 && rel::FailureOf(e) != 0.0) ordered.push_back(e);
    const std::size_t uncertain = ordered.size() - sure;
    const std::uint64_t always = (std::uint64_t(1) << sure) - 1;
    mpq_class total = 0;
    for (std::uint64_t mask = 0; mask < (std::uint64_t(1) << uncertain); ++mask) {
        if (AllJoined(n, ordered, mask << sure | always, terminals, D)) continue;
        mpq_class product = 1;
        for (std::size_t e = 0; e < uncertain; ++e) {
            const mpq_class q(rel::FailureOf(ordered[sure + e]));
            product *= (mask >> e & 1) ? mpq_class(1 - q) : q;
        }
        total += product;
    }
    return total;
}

inline mpq_class ExactFailure(std::size_t n, const std::vector<Edge>& edges, std::uint16_t s,
                              std::uint16_t t, std::uint32_t D) {
    return ExactFailure(n, edges, std::vector<std::uint16_t>{s, t}, D);
}

// The relative distance of a double from an exact value (absolute below the normal range).
inline double Off(double value, const mpq_class& exact) {
    const mpq_class diff = abs(mpq_class(value) - exact);
    if (exact < std::numeric_limits<double>::min()) return diff.get_d();
    return mpq_class(diff / exact).get_d();
}

// An edge that works with 1 - q and fails with q, q given exactly.
inline Edge Link(std::uint16_t u, std::uint16_t v, double q) {
    return {u, v, 1.0 - q, q};
}

// The exact Birnbaum importance of edge k: Q with the edge broken less Q with it perfect.
inline mpq_class ExactBirnbaum(std::size_t n, std::vector<Edge> edges, std::size_t k,
                               const std::vector<std::uint16_t>& terminals, std::uint32_t D) {
    const Edge e = edges[k];
    edges[k] = Link(e.u, e.v, 1.0);
    const mpq_class broken = ExactFailure(n, edges, terminals, D);
    edges[k] = Link(e.u, e.v, 0.0);
    return broken - ExactFailure(n, edges, terminals, D);
}

} // namespace reltest
