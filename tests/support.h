// Shared fixtures for the core tests: small graphs and an independent brute force.
#pragma once

#include "graph/GraphOperations.h"
#include "reliability/diagram/DiagramCommon.h"
#include "textform/Numbers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace reltest {

using Edge = rel::WeightedEdge;

// Whether two doubles have the same bits (where the engines promise the same result to the bit).
inline bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The edges as a diagram's level sequence, in the order given.
inline std::vector<rel::diagram::Edge> AsSequence(const std::vector<Edge>& edges) {
    std::vector<rel::diagram::Edge> out;
    for (const auto& e : edges) out.push_back({e.u, e.v, e.p, rel::FailureOf(e)});
    return out;
}

inline rel::Graph MakeGraph(std::size_t n, const std::vector<Edge>& edges) {
    return rel::GraphFromEdges(n, edges);
}

// The window's default graph: edges 1-4, 1-5, 2-4, 3-4, 4-5, every reliability p.
inline rel::Graph DefaultGraph(double p = 0.5) {
    rel::Graph g;
    g.KAO = {0, 2, 3, 4, 8, 10};
    g.FO = {4, 5, 4, 4, 1, 2, 3, 5, 1, 4};
    g.P.assign(g.FO.size(), p);
    return g;
}

// A path 1-2-...-n with every reliability p.
inline rel::Graph PathGraph(std::size_t n, double p) {
    std::vector<Edge> edges;
    for (std::size_t v = 1; v < n; ++v)
        edges.push_back({std::uint16_t(v), std::uint16_t(v + 1), p});
    return MakeGraph(n, edges);
}

// A rows x cols grid, vertex r * cols + c + 1, every reliability p.
inline rel::Graph GridGraph(int rows, int cols, double p) {
    std::vector<Edge> edges;
    auto id = [cols](int r, int c) { return std::uint16_t(r * cols + c + 1); };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (c + 1 < cols) edges.push_back({id(r, c), id(r, c + 1), p});
            if (r + 1 < rows) edges.push_back({id(r, c), id(r + 1, c), p});
        }
    return MakeGraph(std::size_t(rows * cols), edges);
}

// G as a file gives it back once written: each reliability as its shortest decimal, with the
// failure probability that decimal text gives (1 - "0.95" is 0.05 exactly, not 1 minus the
// double of 0.95).
inline rel::Graph AsWritten(rel::Graph G) {
    rel::massiv2 Q;
    for (double p : G.P) Q.push_back(rel::ComplementOfDecimal(rel::FormatShortest(p), '.'));
    rel::SetFailures(G, std::move(Q));
    return G;
}

// The message of the exception that f throws, or "accepted" when it throws none.
template <typename Exception, typename F> std::string ErrorText(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "accepted";
}

// Names the rows of a parameterised test after their case.
#define RELTEST_NAMED_CASE(Type)                                                                   \
    inline void PrintTo(const Type& c, std::ostream* os) {                                         \
        *os << c.name;                                                                             \
    }

// Probability that t is within D working edges of s, summed over the states of the edges: an
// edge of reliability 0 never works and one of reliability 1 always does, so only the others are
// enumerated (2^uncertain states). Parallel edges and loops are links like any other, so the same
// sum serves multigraphs.
inline double BruteForceUncertain(std::size_t n, const std::vector<Edge>& edges, std::uint16_t s,
                                  std::uint16_t t, std::uint32_t D) {
    std::vector<Edge> uncertain, sure;
    for (const Edge& e : edges) {
        if (e.p == 1.0)
            sure.push_back(e);
        else if (e.p > 0.0)
            uncertain.push_back(e);
    }
    long double total = 0;
    for (std::uint64_t mask = 0; mask < (std::uint64_t(1) << uncertain.size()); ++mask) {
        long double prob = 1;
        std::vector<std::vector<std::uint16_t>> adj(n + 1);
        auto join = [&](const Edge& e) {
            adj[e.u].push_back(e.v);
            adj[e.v].push_back(e.u);
        };
        for (const Edge& e : sure) join(e);
        for (std::size_t e = 0; e < uncertain.size(); ++e) {
            if (mask >> e & 1) {
                prob *= uncertain[e].p;
                join(uncertain[e]);
            } else {
                prob *= 1 - static_cast<long double>(uncertain[e].p);
            }
        }
        if (prob == 0) continue;
        std::vector<std::uint32_t> dist(n + 1, UINT32_MAX);
        std::queue<std::uint16_t> q;
        dist[s] = 0;
        q.push(s);
        while (!q.empty()) {
            auto u = q.front();
            q.pop();
            for (auto w : adj[u])
                if (dist[w] == UINT32_MAX) {
                    dist[w] = dist[u] + 1;
                    q.push(w);
                }
        }
        if (dist[t] <= D) total += prob;
    }
    return double(total);
}

// The most edges of a simple s-t path of at most hi edges (0 when there is none), by a walk over
// all of them: small graphs only.
inline std::uint16_t LongestPath(const rel::Graph& g, std::uint16_t s, std::uint16_t t,
                                 std::uint16_t hi = UINT16_MAX) {
    const std::size_t n = g.KAO.size() - 1;
    std::vector<char> on(n + 1, 0);
    std::uint16_t best = 0;
    auto walk = [&](auto&& self, std::uint16_t x, std::uint16_t length) -> void {
        if (x == t) {
            best = std::max(best, length);
            return;
        }
        if (length == hi) return;
        on[x] = 1;
        for (std::uint32_t j = g.KAO[x - 1]; j < g.KAO[x]; ++j)
            if (!on[g.FO[j]]) self(self, g.FO[j], std::uint16_t(length + 1));
        on[x] = 0;
    };
    walk(walk, s, 0);
    return best;
}

// The same sum, under the name most tests use.
inline double BruteForce(std::size_t n, const std::vector<Edge>& edges, std::uint16_t s,
                         std::uint16_t t, std::uint32_t D) {
    return BruteForceUncertain(n, edges, s, t, D);
}

// A chain of K four-cycles, cycle k on the vertices 3k+1..3k+4 and joined to the next at its
// last vertex, each entered and left at two adjacent corners (distance 1, longest path 3), every
// edge of reliability p: 3K + 1 vertices, 4K edges.
inline std::vector<Edge> ChainOfFourCycles(int K, double p) {
    std::vector<Edge> edges;
    for (int k = 0; k < K; ++k) {
        const auto a = std::uint16_t(3 * k + 1);
        edges.push_back({a, std::uint16_t(a + 3), p});
        edges.push_back({a, std::uint16_t(a + 1), p});
        edges.push_back({std::uint16_t(a + 1), std::uint16_t(a + 2), p});
        edges.push_back({std::uint16_t(a + 2), std::uint16_t(a + 3), p});
    }
    return edges;
}

// A reliability from the corners the engines must survive: 0, 1, an underflowing 1e-300, the
// largest double below 1, or an ordinary value.
inline double CornerReliability(std::mt19937_64& rng) {
    switch (rng() % 6) {
    case 0:
        return 0.0;
    case 1:
        return 1.0;
    case 2:
        return 1e-300;
    case 3:
        return 1.0 - 0x1p-53;
    default:
        return 0.05 + 0.9 * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    }
}

// A chain of dense blocks between vertex 1 and the last vertex: each block has `size` vertices
// (its first is the previous block's last) and at least twice as many edges, with reliabilities
// from CornerReliability; at most `uncertainCap` edges in all get an ordinary value, so that the
// brute force over the uncertain edges stays cheap.
inline std::vector<Edge> DenseChain(std::mt19937_64& rng, std::size_t blocks, std::size_t size,
                                    std::size_t uncertainCap, std::size_t& n) {
    std::vector<Edge> edges;
    std::size_t uncertain = 0;
    n = 1;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = n;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
        for (std::size_t u = 0; u < size; ++u)
            for (std::size_t v = u + 1; v < size; ++v)
                pairs.emplace_back(std::uint16_t(first + u), std::uint16_t(first + v));
        std::shuffle(pairs.begin(), pairs.end(), rng);
        // The spanning path first keeps the block one block; then enough to be dense.
        std::vector<Edge> block;
        for (std::size_t u = 0; u + 1 < size; ++u)
            block.push_back({std::uint16_t(first + u), std::uint16_t(first + u + 1), 0.0});
        for (const auto& [u, v] : pairs) {
            if (block.size() >= std::max(2 * size, pairs.size() * 3 / 4)) break;
            if (v != u + 1) block.push_back({u, v, 0.0});
        }
        for (Edge& e : block) {
            e.p = CornerReliability(rng);
            const bool ordinary = e.p != 0.0 && e.p != 1.0;
            if (ordinary && ++uncertain > uncertainCap) e.p = rng() % 2 ? 0.0 : 1.0;
            edges.push_back(e);
        }
        n = first + size - 1;
    }
    std::shuffle(edges.begin(), edges.end(), rng);
    return edges;
}

// A random simple graph on n vertices with about `density` of the possible edges, reliabilities
// drawn from a mix of 0, 1 and values in between when `extremes` is set.
inline std::vector<Edge> RandomEdges(std::mt19937_64& rng, std::size_t n, double density,
                                     bool extremes, std::size_t maxEdges) {
    std::vector<Edge> edges;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t u = 1; u <= n; ++u)
        for (std::size_t v = u + 1; v <= n; ++v)
            if (edges.size() < maxEdges && unit(rng) < density) {
                double p = 0.05 + 0.9 * unit(rng);
                const double pick = unit(rng);
                if (extremes && pick < 0.08)
                    p = 0.0;
                else if (extremes && pick < 0.16)
                    p = 1.0;
                edges.push_back({std::uint16_t(u), std::uint16_t(v), p});
            }
    std::shuffle(edges.begin(), edges.end(), rng); // neighbour order should not matter
    for (auto& e : edges)
        if (unit(rng) < 0.5) std::swap(e.u, e.v);
    return edges;
}

} // namespace reltest
