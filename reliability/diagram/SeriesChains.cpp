#include "reliability/diagram/SeriesChains.h"

#include "reliability/Contract.h"
#include "reliability/diagram/EdgeOrders.h"

#include <algorithm>

namespace rel::diagram {

std::vector<Edge> SeriesParallelReduced(const std::vector<Edge>& edges, std::size_t n,
                                        std::uint16_t s, std::uint16_t t, std::uint16_t bound) {
    std::vector<Edge> e = edges;
    std::vector<char> alive(e.size(), 1);
    std::vector<std::vector<std::uint32_t>> at(n + 1);
    std::vector<std::uint16_t> work;
    for (std::uint32_t i = 0; i < e.size(); ++i) {
        if (e[i].u == e[i].v || e[i].length > bound) {
            alive[i] = 0;
            continue;
        }
        at[e[i].u].push_back(i);
        at[e[i].v].push_back(i);
    }
    auto other = [&](std::uint32_t i, std::uint16_t x) { return e[i].u == x ? e[i].v : e[i].u; };
    auto detach = [&](std::uint32_t i) {
        alive[i] = 0;
        for (auto x : {e[i].u, e[i].v}) {
            std::erase(at[x], i);
            work.push_back(x);
        }
    };
    auto attach = [&](std::uint32_t i) {
        alive[i] = 1;
        at[e[i].u].push_back(i);
        at[e[i].v].push_back(i);
    };
    // Folds every edge parallel to i with its length into the earliest of them.
    auto mergeParallel = [&](std::uint32_t i) {
        const std::uint16_t a = e[i].u, b = e[i].v;
        for (bool merged = true; merged;) {
            merged = false;
            for (std::uint32_t j : at[a])
                if (j != i && other(j, a) == b && e[j].length == e[i].length) {
                    const std::uint32_t keep = std::min(i, j), drop = std::max(i, j);
                    const Edge x = e[keep], y = e[drop];
                    detach(drop);
                    e[keep].p = x.p + x.q * y.p;
                    e[keep].q = x.q * y.q;
                    i = keep;
                    merged = true;
                    break;
                }
        }
    };
    for (std::uint32_t i = 0; i < e.size(); ++i)
        if (alive[i]) mergeParallel(i);
    for (std::size_t x = 1; x <= n; ++x) work.push_back(std::uint16_t(x));

    while (!work.empty()) {
        const std::uint16_t x = work.back();
        work.pop_back();
        if (x == s || x == t) continue;
        if (at[x].size() == 1) {
            detach(at[x][0]); // a dead end
        } else if (at[x].size() == 2) {
            const std::uint32_t i = at[x][0], j = at[x][1];
            const std::uint16_t a = other(i, x), b = other(j, x);
            const std::uint32_t length = std::uint32_t(e[i].length) + e[j].length;
            detach(i);
            detach(j);
            if (a == b || length > bound) continue; // no simple path within the bound uses it
            const std::uint32_t keep = std::min(i, j);
            const Edge first = e[i], second = e[j];
            e[keep] = {std::min(a, b), std::max(a, b), first.p * second.p,
                       first.q + first.p * second.q, std::uint16_t(length)};
            attach(keep);
            mergeParallel(keep);
        }
    }
    std::vector<Edge> out;
    for (std::uint32_t i = 0; i < e.size(); ++i)
        if (alive[i]) out.push_back(e[i]);
#if REL_CHECKS
    for (std::size_t x = 1; x <= n; ++x)
        REL_ENSURE(x == s || x == t || at[x].empty() || at[x].size() > 2,
                   "no vertex but the terminals is left with one or two edges");
    for (const Edge& r : out)
        REL_ENSURE(r.length >= 1 && r.length <= bound && r.p >= 0.0 && r.p <= 1.0 && r.q >= 0.0 &&
                       r.q <= 1.0,
                   "each edge fits the bound and holds probabilities");
#endif
    return out;
}

std::vector<Edge> ReducedInOrder(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                 std::uint16_t t, std::uint16_t bound) {
    std::vector<std::uint16_t> order;
    std::vector<char> seen(n + 1, 0);
    for (const Edge& e : seq)
        for (auto x : {e.u, e.v})
            if (!seen[x]) {
                seen[x] = 1;
                order.push_back(x);
            }
    return ByVertexOrder(SeriesParallelReduced(seq, n, s, t, bound), order, n);
}

} // namespace rel::diagram
