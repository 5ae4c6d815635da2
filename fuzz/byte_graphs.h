// Simple graphs from fuzzer bytes, read the same way by every harness that draws one.
#pragma once

#include "graph/GraphOperations.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace relfuzz {

// Edges on the vertices 1..n without loops or repeated pairs: Add passes over those.
class SimpleEdges {
public:
    explicit SimpleEdges(std::size_t n) : n_(n), taken_((n + 1) * (n + 1), 0) {}

    void Add(std::size_t u, std::size_t v, double p) {
        const std::size_t key = std::min(u, v) * (n_ + 1) + std::max(u, v);
        if (u == v || taken_[key]) return;
        taken_[key] = 1;
        edges.push_back({std::uint16_t(u), std::uint16_t(v), p});
    }

    std::vector<rel::WeightedEdge> edges;

private:
    std::size_t n_;
    std::vector<char> taken_;
};

// Up to maxEdges edges from the byte pairs at data[from], data[from + 1], ...: the first byte
// names the ends 1 + b % n and 1 + (b >> shift) % n, the second one of the eight levels.
inline std::vector<rel::WeightedEdge> EdgesFromBytePairs(const std::uint8_t* data, std::size_t size,
                                                         std::size_t from, std::size_t n,
                                                         unsigned shift, std::size_t maxEdges,
                                                         const double (&levels)[8]) {
    SimpleEdges out(n);
    for (std::size_t i = from; i + 1 < size && out.edges.size() < maxEdges; i += 2)
        out.Add(1 + data[i] % n, 1 + (data[i] >> shift) % n, levels[data[i + 1] % 8]);
    return std::move(out.edges);
}

} // namespace relfuzz
