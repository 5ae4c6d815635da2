// What the parts of the decision-diagram engine share: an edge of the chosen order, the two
// terminal nodes, and the neighbour lists and distances of an edge sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace rel::diagram {

struct Edge {
    std::uint16_t u, v;
    double p;                 // works
    double q;                 // fails (FailureOf)
    std::uint16_t length = 1; // edges of the graph it stands for, one after the other
    std::uint32_t links = 1;  // parallel links it stands for, counted one by one by Counts
    std::uint32_t tag = 0;    // the caller's name for it, carried through every reordering
};

// The sum of the edges' lengths: no path is longer.
inline std::size_t TotalLength(const std::vector<Edge>& seq) {
    std::size_t sum = 0;
    for (const Edge& e : seq) sum += e.length;
    return sum;
}

// The sum of the edges' links.
inline std::size_t TotalLinks(const std::vector<Edge>& seq) {
    std::size_t sum = 0;
    for (const Edge& e : seq) sum += e.links;
    return sum;
}

// The stack the diagram operations need, which recurse once per level: 0 where the usual one
// does.
inline std::size_t StackForLevels(std::size_t levels) {
    return levels > 1500 ? (std::size_t(64) << 20) + levels * 4096 : 0;
}

constexpr std::uint32_t Bottom = 0, Top = 1;
constexpr std::uint32_t TerminalVar = UINT32_MAX;

// Each vertex's neighbours over the edges of seq (vertices 1..n; an edge given twice counts
// twice).
using Neighbours = std::vector<std::vector<std::uint16_t>>;
inline Neighbours NeighboursOf(const std::vector<Edge>& seq, std::size_t n) {
    Neighbours near(n + 1);
    for (const Edge& e : seq) {
        near[e.u].push_back(e.v);
        near[e.v].push_back(e.u);
    }
    return near;
}

// The distance from `from` to each vertex over the edges of seq, each counted with its length
// (UINT32_MAX where none reaches), leaving out the edges i with skip[i] set (skip empty: none).
// Vertices 1..n. Dijkstra's search: O(edges log edges).
inline std::vector<std::uint32_t> LengthDistances(const std::vector<Edge>& seq, std::size_t n,
                                                  std::uint16_t from,
                                                  const std::vector<bool>& skip = {}) {
    std::vector<std::vector<std::pair<std::uint16_t, std::uint16_t>>> near(n + 1);
    for (std::size_t i = 0; i < seq.size(); ++i)
        if (skip.empty() || !skip[i]) {
            near[seq[i].u].emplace_back(seq[i].v, seq[i].length);
            near[seq[i].v].emplace_back(seq[i].u, seq[i].length);
        }
    std::vector<std::uint32_t> dist(n + 1, UINT32_MAX);
    using Entry = std::pair<std::uint32_t, std::uint16_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    dist[from] = 0;
    queue.emplace(0, from);
    while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (d != dist[v]) continue;
        for (const auto& [w, length] : near[v])
            if (d + length < dist[w]) {
                dist[w] = d + length;
                queue.emplace(dist[w], w);
            }
    }
    return dist;
}

} // namespace rel::diagram
