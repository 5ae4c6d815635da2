// Random connected simple graphs with a given number of vertices and edges.
#pragma once

#include "graph/TypesUnit.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rel {

// Why N and M cannot be generated, or nothing when they can: 1 <= N, N - 1 <= M,
// M <= N(N - 1)/2 and M <= 32767 (FO has 2M entries of 16-bit offsets).
std::optional<std::string> NMGraphCountsError(std::uint32_t N, std::uint32_t M);

// A random connected simple graph with N vertices and M edges, every edge of reliability 0.5.
//
// First a random spanning tree grows from vertex 1: for i = N-1 down to 1 a uniformly chosen
// vertex outside the tree (slot r1 in 1..i) is joined to a uniformly chosen tree vertex (slot r2
// in i+1..N); edge i-1 gets first endpoint order[r1], second endpoint order[r2]. Then edges
// N-1..M-1 join uniformly drawn pairs u != v not joined yet (both drawn anew on a rejection).
// The edge list becomes the graph through EdgeListToGraph.
//
// The draws come from std::mt19937_64 seeded with `seed`; the same seed gives the same graph.
// Precondition: NMGraphCountsError(N, M) is empty; otherwise std::invalid_argument is thrown
// with its message and G is left alone.
void GenerateNMGraph(std::uint16_t N, std::uint16_t M, Graph& G, std::uint64_t seed);

// The edge list that GenerateNMGraph(N, M, G, seed) turns into G: edge e joins First[e] and
// Second[e]. Same precondition.
struct NMEdgeList {
    massiv First, Second;
};
NMEdgeList DrawNMEdgeList(std::uint16_t N, std::uint16_t M, std::uint64_t seed);

// The same, seeded from the clock (milliseconds).
void GenerateNMGraph(std::uint16_t N, std::uint16_t M, Graph& G);

// Adjacency form of an edge list: edge e joins First[e] and Second[e], both from 1 to N. The list
// of vertex v holds first the far ends of the edges in which v is the first endpoint, then those in
// which it is the second, each part in edge order. Every P entry is 0.5.
void EdgeListToGraph(std::uint16_t N, const massiv& First, const massiv& Second, Graph& G);

} // namespace rel
