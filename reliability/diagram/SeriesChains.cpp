#include "reliability/diagram/SeriesChains.h"

#include "reliability/Contract.h"
#include "reliability/diagram/EdgeOrders.h"

#include <algorithm>
#include <unordered_map>

namespace rel::diagram {

namespace {

// An edge's ends, either way round, and its length, as one key.
std::uint64_t EndsAndLength(const Edge& x) {
    return std::uint64_t(std::min(x.u, x.v)) << 32 | std::uint64_t(std::max(x.u, x.v)) << 16 |
           x.length;
}

// Both reductions, the terminals kept: with countLengths, a chain's length is the sum of its
// edges' and only parallel edges of one length merge; without, every edge stays of length 1.
std::vector<Edge> Reduced(const std::vector<Edge>& edges, std::size_t n,
                          const std::vector<std::uint16_t>& terminals, std::uint16_t bound,
                          bool countLengths, std::vector<EdgeSources>* sources = nullptr) {
    std::vector<char> terminal(n + 1, 0);
    for (std::uint16_t x : terminals) terminal[x] = 1;
    // A merged edge is a new entry, ranked where the first input edge it stands for was, so that
    // an index once dead stays dead.
    std::vector<Edge> e = edges;
    std::vector<char> alive(e.size(), 0);
    std::vector<std::uint32_t> rank(e.size());
    for (std::uint32_t i = 0; i < e.size(); ++i) rank[i] = i;
    // What each entry stands for, when asked: the input edges and the derivative of its p by
    // each one's p.
    std::vector<EdgeSources> from;
    if (sources)
        for (std::uint32_t i = 0; i < e.size(); ++i) from.push_back({{i, 1.0}});
    // Sources of x scaled by a, then those of y by b.
    auto joined = [&](std::uint32_t x, double a, std::uint32_t y, double b) {
        EdgeSources out;
        for (const auto& [input, d] : from[x]) out.emplace_back(input, d * a);
        for (const auto& [input, d] : from[y]) out.emplace_back(input, d * b);
        return out;
    };
    // Each vertex's edges, the dead ones among them dropped only when the vertex is reduced (a hub
    // of thousands of chains would otherwise be searched once per chain); degree counts the live.
    std::vector<std::vector<std::uint32_t>> at(n + 1);
    std::vector<std::uint32_t> degree(n + 1, 0);
    // The live edge of each pair of ends and length (entries of edges since changed are stale).
    std::unordered_map<std::uint64_t, std::uint32_t> byEnds;
    std::vector<std::uint16_t> work;
    auto key = [&](std::uint32_t i) { return EndsAndLength(e[i]); };
    auto other = [&](std::uint32_t i, std::uint16_t x) { return e[i].u == x ? e[i].v : e[i].u; };
    auto detach = [&](std::uint32_t i) {
        alive[i] = 0;
        for (auto x : {e[i].u, e[i].v}) {
            --degree[x];
            work.push_back(x);
        }
    };
    // Attaches edge i, or folds it into the live edge with its ends and length if there is one.
    auto attach = [&](std::uint32_t i) {
        const auto [slot, fresh] = byEnds.try_emplace(key(i), i);
        const std::uint32_t j = slot->second;
        if (!fresh && alive[j]) {
            const Edge& x = rank[i] < rank[j] ? e[i] : e[j];
            const Edge& y = rank[i] < rank[j] ? e[j] : e[i];
            // p = 1 - q_x q_y: by p_x, q_y; by p_y, q_x.
            if (sources) from[j] = joined(i, e[j].q, j, e[i].q);
            // p and q are each kept from their own sums; one that rounds past 1 is held at 1.
            e[j].p = std::min(x.p + x.q * y.p, 1.0);
            e[j].q = x.q * y.q;
            rank[j] = std::min(rank[i], rank[j]);
            return;
        }
        slot->second = i;
        alive[i] = 1;
        for (auto x : {e[i].u, e[i].v}) {
            at[x].push_back(i);
            ++degree[x];
        }
    };
    for (std::uint32_t i = 0; i < e.size(); ++i)
        if (e[i].u != e[i].v && e[i].length <= bound) attach(i);
    for (std::size_t x = 1; x <= n; ++x) work.push_back(std::uint16_t(x));

    while (!work.empty()) {
        const std::uint16_t x = work.back();
        work.pop_back();
        if (terminal[x] || degree[x] == 0 || degree[x] > 2) continue;
        std::erase_if(at[x], [&](std::uint32_t i) { return !alive[i]; });
        if (degree[x] == 1) {
            detach(at[x][0]); // a dead end
            continue;
        }
        const std::uint32_t i = at[x][0], j = at[x][1];
        const std::uint16_t a = other(i, x), b = other(j, x);
        const std::uint32_t length = countLengths ? std::uint32_t(e[i].length) + e[j].length : 1;
        detach(i);
        detach(j);
        if (a == b || length > bound) continue; // no simple path within the bound uses it
        const Edge& first = rank[i] < rank[j] ? e[i] : e[j];
        const Edge& second = rank[i] < rank[j] ? e[j] : e[i];
        const Edge merged{std::min(a, b), std::max(a, b), first.p * second.p,
                          std::min(first.q + first.p * second.q, 1.0), std::uint16_t(length)};
        rank.push_back(std::min(rank[i], rank[j]));
        alive.push_back(0);
        // p = p_i p_j: by p_i, p_j; by p_j, p_i.
        if (sources) from.push_back(joined(i, e[j].p, j, e[i].p));
        e.push_back(merged);
        attach(std::uint32_t(e.size() - 1));
    }
    std::vector<std::uint32_t> live;
    for (std::uint32_t i = 0; i < e.size(); ++i)
        if (alive[i]) live.push_back(i);
    std::sort(live.begin(), live.end(),
              [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
    std::vector<Edge> out;
    for (auto i : live) out.push_back(e[i]);
    if (sources) {
        sources->clear();
        for (auto i : live) sources->push_back(std::move(from[i]));
    }
#if REL_CHECKS
    for (std::size_t x = 1; x <= n; ++x)
        REL_ENSURE(terminal[x] || degree[x] == 0 || degree[x] > 2,
                   "no vertex but the terminals is left with one or two edges");
    for (const Edge& r : out)
        REL_ENSURE(r.length >= 1 && r.length <= bound && r.p >= 0.0 && r.p <= 1.0 && r.q >= 0.0 &&
                       r.q <= 1.0,
                   "each edge fits the bound and holds probabilities");
#endif
    return out;
}

} // namespace

std::vector<Edge> SeriesParallelReduced(const std::vector<Edge>& edges, std::size_t n,
                                        std::uint16_t s, std::uint16_t t, std::uint16_t bound,
                                        std::vector<EdgeSources>* sources) {
    return Reduced(edges, n, {s, t}, bound, true, sources);
}

std::vector<Edge> SeriesParallelReducedAnyLength(std::vector<Edge> edges, std::size_t n,
                                                 const std::vector<std::uint16_t>& terminals,
                                                 std::vector<EdgeSources>* sources) {
    for (Edge& e : edges) e.length = 1;
    return Reduced(edges, n, terminals, 1, false, sources);
}

std::vector<Edge> ReducedInOrder(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                 std::uint16_t t, std::uint16_t bound,
                                 std::vector<EdgeSources>* sources) {
    return ReducedInOrder(seq, n, std::vector<std::uint16_t>{s, t}, bound, sources);
}

std::vector<Edge> ReducedInOrder(const std::vector<Edge>& seq, std::size_t n,
                                 const std::vector<std::uint16_t>& terminals, std::uint16_t bound,
                                 std::vector<EdgeSources>* sources) {
    std::vector<std::uint16_t> order;
    std::vector<char> seen(n + 1, 0);
    for (const Edge& e : seq)
        for (auto x : {e.u, e.v})
            if (!seen[x]) {
                seen[x] = 1;
                order.push_back(x);
            }
    std::vector<EdgeSources> reducedSources;
    const std::vector<Edge> reduced =
        Reduced(seq, n, terminals, bound, true, sources ? &reducedSources : nullptr);
    std::vector<Edge> out = ByVertexOrder(reduced, order, n);
    if (sources) {
        // No two edges of the result share their ends and length.
        std::unordered_map<std::uint64_t, std::size_t> at;
        for (std::size_t i = 0; i < reduced.size(); ++i) at.emplace(EndsAndLength(reduced[i]), i);
        sources->clear();
        for (const Edge& x : out)
            sources->push_back(std::move(reducedSources[at.at(EndsAndLength(x))]));
    }
    return out;
}

std::vector<long double> InputDerivatives(const std::vector<double>& derivative,
                                          const std::vector<EdgeSources>& sources,
                                          std::size_t inputs) {
    REL_ENSURE(derivative.size() == sources.size(), "a derivative for every reduced edge");
    std::vector<long double> out(inputs, 0.0L);
    for (std::size_t r = 0; r < sources.size(); ++r)
        for (const auto& [input, d] : sources[r])
            out[input] = static_cast<long double>(derivative[r]) * d;
    return out;
}

} // namespace rel::diagram
