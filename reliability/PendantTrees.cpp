/*
 * Strips degree-one vertices through a queue, folding the chance of each terminal's stripped edge
 * into a works/fails pair and handing its offset to the neighbour, which may itself become a leaf
 * and carry it further. The second function undoes only the offsets: it spells them out as chains
 * of sure edges on vertices that the stripping left free. It therefore needs the reduced edges and
 * the same vertex count n.
 */
#include "reliability/PendantTrees.h"

#include "reliability/Contract.h"

#include <algorithm>
#include <deque>

namespace rel {

using diagram::Edge;

PeeledTerminals PeelPendantTrees(const std::vector<Edge>& seq, std::size_t n,
                                 const std::vector<std::uint16_t>& K) {
    REL_ENSURE(K.size() >= 2, "at least two terminals");
    constexpr int NoTerminal = -1;
    // The value doubles as the terminal mark: -1 is no terminal, 0 a terminal from which nothing
    // was peeled.
    std::vector<int> offset(n + 1, NoTerminal);
    for (std::uint16_t v : K) offset[v] = 0;
    std::vector<std::vector<std::size_t>> at(n + 1);
    for (std::size_t i = 0; i < seq.size(); ++i) {
        at[seq[i].u].push_back(i);
        at[seq[i].v].push_back(i);
    }
    std::vector<std::size_t> degree(n + 1);
    std::deque<std::uint16_t> leaves;
    for (std::size_t v = 1; v <= n; ++v) {
        degree[v] = at[v].size();
        if (degree[v] == 1) leaves.push_back(std::uint16_t(v));
    }
    std::vector<char> gone(seq.size(), 0);
    std::size_t terminalsLeft = K.size();
    PeeledTerminals out;
    long double works = 1.0L, fails = 0.0L;
    while (!leaves.empty() && terminalsLeft > 1) {
        const std::uint16_t x = leaves.front();
        leaves.pop_front();
        // Two leaves joined by one edge are both queued; peeling the first leaves the second at
        // degree 0, with no edge to find below.
        if (degree[x] != 1) continue;
        const std::size_t i =
            *std::find_if(at[x].begin(), at[x].end(), [&](std::size_t j) { return !gone[j]; });
        const Edge& e = seq[i];
        const std::uint16_t u = e.u == x ? e.v : e.u;
        gone[i] = 1;
        --degree[x];
        if (offset[x] != NoTerminal) {
            // Both sums are of nonnegative terms: q keeps its precision when p rounds to 1.
            fails += works * static_cast<long double>(e.q);
            // Must follow the update of fails, which needs the product before this edge: two edges
            // of p = 0.9 give fails 0.1, then 0.1 + 0.9 * 0.1 = 0.19, and works 0.81.
            works *= static_cast<long double>(e.p);
            // Tested before offset[u] is overwritten, since only a merge of two terminals lowers
            // the count.
            if (offset[u] != NoTerminal) --terminalsLeft;
            offset[u] = std::max(offset[u], offset[x] + 1);
            offset[x] = NoTerminal;
            ++out.peeled;
        }
        if (--degree[u] == 1) leaves.push_back(u);
    }
    out.trees = {double(works), double(std::min(fails, 1.0L))};
    for (std::size_t v = 1; v <= n; ++v)
        if (offset[v] != NoTerminal) {
            out.terminals.push_back(std::uint16_t(v));
            out.offsets.push_back(std::uint16_t(offset[v]));
        }
    if (out.terminals.size() > 1)
        for (std::size_t i = 0; i < seq.size(); ++i)
            if (!gone[i]) out.seq.push_back(seq[i]);
    REL_ENSURE(!out.terminals.empty() && out.terminals.size() <= K.size(),
               "peeling keeps a terminal and adds none");
    return out;
}

void OffsetsAsPaths(std::vector<Edge>& seq, std::size_t n, std::vector<std::uint16_t>& terminals,
                    const std::vector<std::uint16_t>& offsets) {
    std::vector<char> used(n + 1, 0);
    for (const Edge& e : seq) used[e.u] = used[e.v] = 1;
    for (std::uint16_t v : terminals) used[v] = 1;
    // Shared by all calls of fresh and only moving forward, so no vertex is handed out twice.
    std::size_t spare = 1;
    auto fresh = [&] {
        while (spare <= n && used[spare]) ++spare;
        REL_ENSURE(spare <= n, "a free vertex for each edge of the paths");
        used[spare] = 1;
        return std::uint16_t(spare);
    };
    for (std::size_t k = 0; k < terminals.size(); ++k) {
        if (offsets[k] == 0) continue;
        const std::uint16_t v = terminals[k];
        // From the new end towards v, so that each new vertex leaves the frontier at once.
        std::vector<Edge> path;
        std::uint16_t end = fresh();
        terminals[k] = end;
        for (std::uint16_t j = 0; j < offsets[k]; ++j) {
            // Offset 2 at v takes two fresh vertices a and b and gives the edges a-b, b-v.
            const std::uint16_t next = j + 1 == offsets[k] ? v : fresh();
            path.push_back({end, next, 1.0, 0.0});
            end = next;
        }
        // Searched anew per terminal because each insertion shifts the sequence; when no edge
        // touches v, the path goes at the end.
        const auto first = std::find_if(seq.begin(), seq.end(),
                                        [&](const Edge& e) { return e.u == v || e.v == v; });
        seq.insert(first, path.begin(), path.end());
    }
}

} // namespace rel
