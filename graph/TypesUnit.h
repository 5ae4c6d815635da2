// The arrays and the graph record that every part of the calculation passes around.
//
// A Graph is an undirected graph in "KAO,FO" form:
//   - vertices are numbered 1..n with n = KAO.size() - 1; 0 is never a vertex;
//   - KAO[0] = 0 and KAO never decreases; the neighbours of v are FO[KAO[v-1]] .. FO[KAO[v]-1];
//   - each edge {u, v} is listed twice (v in the list of u, u in the list of v); the two entries
//     are each other's reverse entry; no loops, no repeated neighbours, lists are unsorted;
//   - P[j] is the probability that the edge of FO entry j works; both entries hold the same value;
//   - Q is empty, or Q[j] is the probability that the edge fails, 1 - P[j] to full precision: a
//     link with P[j] = 0.99999999 fails with Q[j] = 1e-8 exactly, which 1 - P[j] (the double
//     nearest 0.99999999) misses by 5e-9 relative. Empty means 1 - P[j] (FailureOf).
// KAO entries are 16-bit, so FO holds at most 65535 entries and a graph at most 65535 vertices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rel {

using massiv = std::vector<std::uint16_t>; // offsets, vertex numbers, labels, counts
using massiv2 = std::vector<double>;       // probabilities
using matrix = std::vector<massiv>;        // rows may differ in length
using RealMatrix = std::vector<massiv2>;   // rows may differ in length

struct Graph {
    massiv KAO;
    massiv FO;
    massiv2 P;
    massiv2 Q{};

    friend bool operator==(const Graph&, const Graph&) = default;
};

// The failure probability of FO entry j: Q[j], or 1 - P[j] when the graph gives none.
inline double FailureOf(const Graph& G, std::size_t j) {
    return G.Q.empty() ? 1.0 - G.P[j] : G.Q[j];
}

// Largest number of FO entries that 16-bit offsets can address.
inline constexpr std::size_t MaxFOEntries = 65535;

} // namespace rel
