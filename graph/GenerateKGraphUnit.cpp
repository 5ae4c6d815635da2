/*
 * Draws a random connected graph as an edge list, then lays it out as adjacency lists. The counts
 * are checked first, since the drawing loops rely on them to end. A spanning tree makes the graph
 * connected, and further pairs are drawn until M edges exist. The same engine serves both stages,
 * so the order of draws decides the graph a seed gives.
 */
#include "graph/GenerateKGraphUnit.h"

#include <chrono>
#include <random>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace rel {

std::optional<std::string> NMGraphCountsError(std::uint32_t N, std::uint32_t M) {
    constexpr std::uint32_t MaxEdges = MaxFOEntries / 2;
    if (N < 1 || N > MaxEdges + 1)
        return "The number of vertices must be from 1 to " + std::to_string(MaxEdges + 1);
    // For N = 1 this is 0, so M = 0 is the one count accepted.
    const std::uint64_t complete = std::uint64_t(N) * (N - 1) / 2;
    const std::uint64_t most = std::min<std::uint64_t>(complete, MaxEdges);
    if (M < N - 1 || M > most)
        return "With " + std::to_string(N) + (N == 1 ? " vertex" : " vertices") +
               " the number of edges must be from " + std::to_string(N - 1) + " to " +
               std::to_string(most);
    return std::nullopt;
}

NMEdgeList DrawNMEdgeList(std::uint16_t N, std::uint16_t M, std::uint64_t seed) {
    if (auto error = NMGraphCountsError(N, M)) throw std::invalid_argument(*error);
    std::mt19937_64 engine(seed);
    // A uniform integer from 0 to k - 1, without modulo bias.
    auto draw = [&engine](std::uint32_t k) -> std::uint32_t {
        // The limit is a multiple of k, so below it each remainder is equally frequent; for k = 10
        // the top five engine values are not used.
        const std::uint64_t limit = engine.max() - engine.max() % k;
        std::uint64_t x;
        do x = engine();
        while (x >= limit);
        return std::uint32_t(x % k);
    };

    massiv first(M), second(M), order(std::size_t(N) + 1);
    for (std::uint32_t v = 1; v <= N; ++v) order[v] = std::uint16_t(v);
    // Vertex 1 moves to slot N, where the tree starts; slots 1 to N - 1 hold the vertices still
    // outside.
    std::swap(order[1], order[N]);

    // Pairs already joined, for the rejection test of the further edges.
    std::unordered_set<std::uint32_t> joined;
    joined.reserve(std::size_t(M) * 2);
    auto key = [](std::uint32_t u, std::uint32_t v) {
        return std::min(u, v) << 16 | std::max(u, v);
    };

    for (std::uint32_t i = std::uint32_t(N) - 1; i >= 1; --i) {
        const std::uint32_t r1 = draw(i) + 1;
        const std::uint32_t r2 = draw(N - i) + i + 1;
        first[i - 1] = order[r1];
        second[i - 1] = order[r2];
        joined.insert(key(order[r1], order[r2]));
        // The joined vertex moves to slot i, so the next round finds the tree in slots i to N.
        std::swap(order[r1], order[i]);
    }
    for (std::uint32_t k = N; k <= M; ++k) {
        std::uint32_t u, v;
        // A free pair always remains here, because M is at most N(N - 1)/2 and fewer than M pairs
        // are joined.
        do {
            u = draw(N) + 1;
            v = draw(N) + 1;
        } while (u == v || joined.contains(key(u, v)));
        joined.insert(key(u, v));
        first[k - 1] = std::uint16_t(u);
        second[k - 1] = std::uint16_t(v);
    }
    return {std::move(first), std::move(second)};
}

void GenerateNMGraph(std::uint16_t N, std::uint16_t M, Graph& G, std::uint64_t seed) {
    const NMEdgeList edges = DrawNMEdgeList(N, M, seed);
    EdgeListToGraph(N, edges.First, edges.Second, G);
}

void GenerateNMGraph(std::uint16_t N, std::uint16_t M, Graph& G) {
    // Calls within the same millisecond with equal N and M give the same graph.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    GenerateNMGraph(
        N, M, G, std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

void EdgeListToGraph(std::uint16_t N, const massiv& First, const massiv& Second, Graph& G) {
    // Bucket the edges by endpoint so that the lists come out in the documented order in one pass.
    std::vector<std::vector<std::uint16_t>> asFirst(std::size_t(N) + 1),
        asSecond(std::size_t(N) + 1);
    for (std::size_t e = 0; e < First.size(); ++e) {
        asFirst[First[e]].push_back(Second[e]);
        asSecond[Second[e]].push_back(First[e]);
    }
    G.KAO.assign(std::size_t(N) + 1, 0);
    G.FO.clear();
    G.FO.reserve(First.size() * 2);
    for (std::size_t v = 1; v <= N; ++v) {
        G.FO.insert(G.FO.end(), asFirst[v].begin(), asFirst[v].end());
        G.FO.insert(G.FO.end(), asSecond[v].begin(), asSecond[v].end());
        // The list of v ends here and starts at KAO[v - 1]. Edges 1-2 and 3-1 give vertex 1 the
        // list 2, 3 and KAO = 0, 2, 3, 4. At 32767 edges the last offset is 65534, which still
        // fits 16 bits.
        G.KAO[v] = std::uint16_t(G.FO.size());
    }
    G.P.assign(G.FO.size(), 0.5);
}

} // namespace rel
