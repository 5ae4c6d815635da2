// The fixed benchmark suite: named queries on generated, grid, polyhedral, complete and chained
// graphs.
#pragma once

#include "graph/GenerateKGraphUnit.h"
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace relbench {

struct Case {
    std::string name;
    rel::Graph graph;
    std::uint16_t s, t, D;
    bool plain;          // the plain factoring finishes within a minute (see bench/README.md)
    bool legacy = false; // in the suite before the diagram engine: every engine runs it
};

inline rel::Graph FromEdges(std::size_t n, const std::vector<std::pair<int, int>>& edges,
                            double p) {
    std::vector<rel::WeightedEdge> weighted;
    for (auto [u, v] : edges) weighted.push_back({std::uint16_t(u), std::uint16_t(v), p});
    return rel::GraphFromEdges(n, weighted);
}

// Appends the edges of a grid of rows x cols vertices, numbered row by row from `first`.
inline void AddGridEdges(std::vector<std::pair<int, int>>& edges, int rows, int cols, int first) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int id = first + r * cols + c;
            if (c + 1 < cols) edges.push_back({id, id + 1});
            if (r + 1 < rows) edges.push_back({id, id + cols});
        }
}

inline rel::Graph Grid(int rows, int cols, double p) {
    std::vector<std::pair<int, int>> edges;
    AddGridEdges(edges, rows, cols, 1);
    return FromEdges(std::size_t(rows * cols), edges, p);
}

inline rel::Graph Complete(int n, double p) {
    std::vector<std::pair<int, int>> edges;
    for (int u = 1; u <= n; ++u)
        for (int v = u + 1; v <= n; ++v) edges.push_back({u, v});
    return FromEdges(std::size_t(n), edges, p);
}

inline rel::Graph Dodecahedron(double p) {
    // Outer 5-cycle 1-5, spokes to 6-10, middle 10-cycle 6-15, spokes to 16-20, inner 5-cycle.
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < 5; ++i) {
        edges.push_back({1 + i, 1 + (i + 1) % 5});
        edges.push_back({1 + i, 6 + 2 * i});
        edges.push_back({16 + i, 16 + (i + 1) % 5});
        edges.push_back({16 + i, 7 + 2 * i});
    }
    for (int i = 0; i < 10; ++i) edges.push_back({6 + i, 6 + (i + 1) % 10});
    return FromEdges(20, edges, p);
}

// A chain of `blocks` 4-cycles joined at cut vertices, each middle vertex with a pendant path.
inline rel::Graph ChainOfCycles(int blocks, double p) {
    std::vector<std::pair<int, int>> edges;
    int n = 1, left = 1;
    for (int k = 0; k < blocks; ++k) {
        const int a = ++n, b = ++n, right = ++n;
        edges.push_back({left, a});
        edges.push_back({a, right});
        edges.push_back({left, b});
        edges.push_back({b, right});
        edges.push_back({a, ++n});
        edges.push_back({n, n + 1});
        ++n;
        left = right;
    }
    return FromEdges(std::size_t(n), edges, p);
}

inline std::uint16_t Distance(const rel::Graph& g, std::uint16_t s, std::uint16_t t) {
    return std::uint16_t(rel::BreadthFirst(g, s).distance[t]);
}

// The longest simple s-t path (small graphs only).
inline std::uint16_t LongestPath(const rel::Graph& g, std::uint16_t s, std::uint16_t t) {
    return reltest::LongestPath(g, s, t);
}

// The cases the diagram engine was built for: grids corner to corner, generated graphs at
// every bound up to the longest path, complete graphs, at p = 0.9.
inline std::vector<Case> DiagramSuite() {
    std::vector<Case> cases;
    auto grid = [&](int rows, int cols, std::initializer_list<std::uint16_t> bounds) {
        for (std::uint16_t D : bounds)
            cases.push_back({"grid" + std::to_string(rows) + "x" + std::to_string(cols) + "_D" +
                                 std::to_string(D),
                             Grid(rows, cols, 0.9), 1, std::uint16_t(rows * cols), D, false});
    };
    grid(10, 5, {19, 21, 23, 27, 31, 35, 39});
    grid(5, 10, {13, 15, 17, 19, 21, 23, 27, 31, 35, 39});
    grid(7, 7, {12, 14, 16, 18, 20, 24, 26, 28, 30, 32, 34, 36, 38});
    grid(10, 10, {18, 20});
    // A chain of two blocks: a 3 x 3 grid from vertex 1 to its far corner 9, and from there a
    // 5 x 10 grid (vertices 9, 10, ..., 58) to its far corner. The larger block's budgets below
    // D less the first one's longest path (8) are not needed for one bound.
    std::vector<std::pair<int, int>> chained;
    AddGridEdges(chained, 3, 3, 1);
    AddGridEdges(chained, 5, 10, 9);
    for (std::uint16_t D : {30, 40, 50})
        cases.push_back({"grid3x3_then_grid5x10_D" + std::to_string(D), FromEdges(58, chained, 0.9),
                         1, 58, D, false});
    for (std::uint16_t m : {70, 85, 100}) {
        rel::Graph g;
        rel::GenerateNMGraph(50, m, g, 1);
        std::fill(g.P.begin(), g.P.end(), 0.9);
        const std::uint16_t from = Distance(g, 1, 50);
        // 50/70 up to its longest path; the denser two over 17 bounds from their distance (up to
        // D = 20 and 19), far past what the exact engine finishes within a minute.
        const std::uint16_t to = m == 70 ? LongestPath(g, 1, 50) : std::uint16_t(from + 16);
        for (std::uint16_t D = from; D <= to; ++D)
            cases.push_back(
                {"gen50x" + std::to_string(m) + "_D" + std::to_string(D), g, 1, 50, D, false});
    }
    for (std::uint16_t D = 1; D <= 11; ++D)
        cases.push_back({"complete12_D" + std::to_string(D), Complete(12, 0.9), 1, 12, D, false});
    cases.push_back({"complete256_D2", Complete(256, 0.9), 1, 256, 2, false});
    for (std::uint16_t D = 10; D <= 19; D += 3)
        cases.push_back({"dodecahedron_D" + std::to_string(D), Dodecahedron(0.9), 1, 20, D, false});
    return cases;
}

// Classical reliability (no bound): grids corner to corner, the generated graphs, the
// dodecahedron.
inline std::vector<Case> ClassicalSuite() {
    std::vector<Case> cases;
    for (int k : {6, 8, 10, 11, 12})
        cases.push_back({"grid" + std::to_string(k) + "x" + std::to_string(k), Grid(k, k, 0.9), 1,
                         std::uint16_t(k * k), rel::NoBound, false});
    cases.push_back({"grid10x5", Grid(10, 5, 0.9), 1, 50, rel::NoBound, false});
    cases.push_back({"grid7x7", Grid(7, 7, 0.9), 1, 49, rel::NoBound, false});
    for (std::uint16_t m : {70, 85, 100}) {
        rel::Graph g;
        rel::GenerateNMGraph(50, m, g, 1);
        std::fill(g.P.begin(), g.P.end(), 0.9);
        cases.push_back({"gen50x" + std::to_string(m), g, 1, 50, rel::NoBound, false});
    }
    cases.push_back({"dodecahedron", Dodecahedron(0.9), 1, 20, rel::NoBound, false});
    return cases;
}

// Several terminals: three, five and every vertex, on the grids and generated graphs at bounds
// where their two-terminal queries take well under a second.
struct TerminalCase {
    std::string name;
    rel::Graph graph;
    std::vector<std::uint16_t> terminals; // empty: every vertex
    std::uint16_t D;
};

// The largest distance between two of the terminals (every vertex when K is empty).
inline std::uint16_t Farthest(const rel::Graph& g, std::vector<std::uint16_t> K) {
    if (K.empty())
        for (std::size_t v = 1; v < g.KAO.size(); ++v) K.push_back(std::uint16_t(v));
    std::uint16_t farthest = 0;
    for (std::uint16_t a : K)
        for (std::uint16_t b : K) farthest = std::max(farthest, Distance(g, a, b));
    return farthest;
}

inline std::vector<TerminalCase> TerminalSuite() {
    std::vector<TerminalCase> cases;
    // Three and five terminals at their largest distance and 2 and 4 beyond; every vertex at the
    // diameter and 1 and 2 beyond.
    auto add = [&](const std::string& name, const rel::Graph& g, std::vector<std::uint16_t> three,
                   std::vector<std::uint16_t> five) {
        for (const auto& K : {three, five}) {
            const std::uint16_t f = Farthest(g, K);
            for (std::uint16_t extra : {0, 2, 4})
                cases.push_back(
                    {name + "_K" + std::to_string(K.size()) + "_D" + std::to_string(f + extra), g,
                     K, std::uint16_t(f + extra)});
        }
        const std::uint16_t diameter = Farthest(g, {});
        for (std::uint16_t extra : {0, 1, 2})
            cases.push_back({name + "_all_D" + std::to_string(diameter + extra),
                             g,
                             {},
                             std::uint16_t(diameter + extra)});
    };
    // Corners and the middle of each grid; on the generated graphs the ends and three between.
    add("grid4x4", Grid(4, 4, 0.9), {1, 16, 13}, {1, 4, 13, 16, 6});
    add("grid5x5", Grid(5, 5, 0.9), {1, 25, 21}, {1, 5, 21, 25, 13});
    add("grid10x5", Grid(10, 5, 0.9), {1, 50, 46}, {1, 5, 46, 50, 23});
    add("grid7x7", Grid(7, 7, 0.9), {1, 49, 43}, {1, 7, 43, 49, 25});
    for (std::uint16_t m : {70, 85}) {
        rel::Graph g;
        rel::GenerateNMGraph(50, m, g, 1);
        std::fill(g.P.begin(), g.P.end(), 0.9);
        add("gen50x" + std::to_string(m), g, {1, 50, 25}, {1, 50, 13, 25, 37});
    }
    // Two 5 x 5 grids sharing a corner (vertex 25 of the first is the second's first): terminals on
    // both sides of the cut vertex, three and six of them.
    std::vector<std::pair<int, int>> glued;
    for (int first : {1, 25}) AddGridEdges(glued, 5, 5, first);
    const rel::Graph twoGrids = FromEdges(49, glued, 0.9);
    for (const std::vector<std::uint16_t>& K :
         {std::vector<std::uint16_t>{1, 5, 49}, std::vector<std::uint16_t>{1, 5, 21, 29, 45, 49}}) {
        const std::uint16_t f = Farthest(twoGrids, K);
        for (std::uint16_t extra : {0, 4})
            cases.push_back(
                {"twogrids5x5_K" + std::to_string(K.size()) + "_D" + std::to_string(f + extra),
                 twoGrids, K, std::uint16_t(f + extra)});
    }
    return cases;
}

// The suite before the diagram engine, where every engine runs.
inline std::vector<Case> Suite() {
    std::vector<Case> cases;
    const int plainUpTo[] = {4, 5, 6}; // the largest bounds the plain factoring finishes
    for (std::uint64_t seed : {1, 2, 3}) {
        rel::Graph g;
        rel::GenerateNMGraph(50, 70, g, seed);
        std::fill(g.P.begin(), g.P.end(), 0.9);
        const std::uint16_t d = Distance(g, 1, 50);
        for (std::uint16_t extra = 0; extra <= 4; ++extra)
            cases.push_back(
                {"nm50x70_seed" + std::to_string(seed) + "_D" + std::to_string(d + extra), g, 1, 50,
                 std::uint16_t(d + extra), d + extra <= plainUpTo[seed - 1]});
    }
    for (std::uint64_t seed : {4, 5}) {
        rel::Graph g;
        rel::GenerateNMGraph(20, 30, g, seed);
        std::fill(g.P.begin(), g.P.end(), 0.9);
        cases.push_back({"nm20x30_seed" + std::to_string(seed) + "_D8", g, 1, 20, 8, true});
    }
    for (std::uint64_t seed : {4, 6, 11}) {
        rel::Graph g;
        rel::GenerateNMGraph(50, 85, g, seed);
        std::fill(g.P.begin(), g.P.end(), 0.9);
        cases.push_back({"nm50x85_seed" + std::to_string(seed) + "_D7", g, 1, 50, 7, false});
    }
    for (std::uint16_t D : {6, 8})
        cases.push_back({"grid4x4_D" + std::to_string(D), Grid(4, 4, 0.9), 1, 16, D, true});
    cases.push_back({"grid5x3_D8", Grid(5, 3, 0.9), 1, 15, 8, true});
    cases.push_back({"grid5x4_D7", Grid(5, 4, 0.9), 1, 20, 7, true});
    for (std::uint16_t D : {8, 10, 12})
        cases.push_back({"grid5x5_D" + std::to_string(D), Grid(5, 5, 0.9), 1, 25, D, false});
    // 10 rows of 5, numbered row by row, corner to corner.
    for (std::uint16_t D : {13, 15, 17})
        cases.push_back({"grid10x5_D" + std::to_string(D), Grid(10, 5, 0.9), 1, 50, D, false});
    for (std::uint16_t D = 5; D <= 9; ++D)
        cases.push_back(
            {"dodecahedron_D" + std::to_string(D), Dodecahedron(0.9), 1, 20, D, D <= 7});
    for (int n = 6; n <= 8; ++n)
        cases.push_back({"complete" + std::to_string(n) + "_D3", Complete(n, 0.9), 1,
                         std::uint16_t(n), 3, true});
    cases.push_back({"chain_of_cycles_2000", ChainOfCycles(2000, 0.9), 1, 0, 0, true});
    Case& chain = cases.back();
    chain.t = std::uint16_t(chain.graph.KAO.size() - 3);
    chain.D = std::uint16_t(Distance(chain.graph, chain.s, chain.t) + 20);
    for (auto& c : cases) c.legacy = true;
    return cases;
}

} // namespace relbench
