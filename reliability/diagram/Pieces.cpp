#include "reliability/diagram/Pieces.h"

#include <algorithm>
#include <utility>

namespace rel::diagram {

namespace {

// A component of the graph without x and y, by its vertices.
struct Found {
    std::uint16_t x, y;
    std::vector<std::uint16_t> inner;
};

} // namespace

std::vector<Piece> FindPieces(const std::vector<Edge>& edges, std::size_t n,
                              const std::vector<std::uint16_t>& terminals) {
    std::vector<char> terminal(n + 1, 0);
    for (std::uint16_t v : terminals) terminal[v] = 1;
    std::vector<std::vector<std::pair<std::uint16_t, std::size_t>>> near(n + 1);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        near[edges[i].u].push_back({edges[i].v, i});
        near[edges[i].v].push_back({edges[i].u, i});
    }
    std::vector<std::uint16_t> present;
    for (std::size_t v = 1; v <= n; ++v)
        if (!near[v].empty()) present.push_back(std::uint16_t(v));
    // The search takes time and memory that grow with the square of the vertices.
    if (present.size() > MaxPieceSearchVertices) return {};

    // For each x, a depth-first search of the graph without x: where a child c of y has no
    // back edge above y from its subtree, the subtree is a component of the graph without x and
    // y. Per x only the largest such components are kept (those in no other), so that the lists
    // stay within n vertices each.
    std::vector<Found> found;
    std::vector<std::uint32_t> disc(n + 1), low(n + 1), size(n + 1);
    std::vector<std::uint8_t> holds(n + 1); // bit 0: a terminal in the subtree; bit 1: a branch
    std::vector<std::uint16_t> byDisc;
    struct Frame {
        std::uint16_t v;
        std::size_t next, via; // next neighbour to look at; the tree edge that reached v
    };
    std::vector<Frame> stack;
    for (const std::uint16_t x : present) {
        std::fill(disc.begin(), disc.end(), 0);
        byDisc.assign(1, 0);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> kept; // (first, size), this x
        std::vector<Found> mine;
        for (const std::uint16_t root : present) {
            if (root == x || disc[root] != 0) continue;
            auto enter = [&](std::uint16_t v, std::size_t via) {
                disc[v] = low[v] = std::uint32_t(byDisc.size());
                byDisc.push_back(v);
                size[v] = 1;
                holds[v] = std::uint8_t(terminal[v] | (near[v].size() >= 3 ? 2 : 0));
                stack.push_back({v, 0, via});
            };
            enter(root, SIZE_MAX);
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next < near[f.v].size()) {
                    const auto [w, i] = near[f.v][f.next++];
                    if (w == x || i == f.via) continue;
                    if (disc[w] == 0)
                        enter(w, i);
                    else
                        low[f.v] = std::min(low[f.v], disc[w]);
                    continue;
                }
                const std::uint16_t c = f.v;
                stack.pop_back();
                if (stack.empty()) break;
                const std::uint16_t y = stack.back().v;
                low[y] = std::min(low[y], low[c]);
                size[y] += size[c];
                holds[y] |= holds[c];
                const bool apart = low[c] >= disc[y];
                if (!apart || (terminal[x] && terminal[y]) || (holds[c] & 1) || !(holds[c] & 2))
                    continue;
                // Post-order: every component found inside this subtree came earlier.
                while (!kept.empty() && kept.back().first >= disc[c]) {
                    kept.pop_back();
                    mine.pop_back();
                }
                kept.push_back({disc[c], size[c]});
                mine.push_back({x, y,
                                std::vector<std::uint16_t>(byDisc.begin() + disc[c],
                                                           byDisc.begin() + disc[c] + size[c])});
            }
        }
        for (Found& piece : mine) found.push_back(std::move(piece));
    }

    // The largest first, each taken when it shares no vertex with a piece taken before (an inner
    // vertex of one may not be an inner vertex or an end of another). A piece of more than half
    // the vertices is left whole: its crossing is a problem as large as the query, between two
    // vertices that may lie far closer than s and t (on a backbone of 754 vertices at D = 50,
    // 18 s became more than 100 s), while the pieces inside it are still found.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.inner.size() > b.inner.size();
    });
    std::vector<std::uint8_t> mark(n + 1, 0); // 1: inner vertex of a taken piece, 2: its end
    std::vector<std::int32_t> pieceOf(n + 1, -1);
    std::vector<Piece> out;
    for (const Found& f : found) {
        if (2 * f.inner.size() > present.size()) continue;
        if (mark[f.x] == 1 || mark[f.y] == 1) continue;
        if (std::any_of(f.inner.begin(), f.inner.end(), [&](std::uint16_t v) { return mark[v]; }))
            continue;
        for (std::uint16_t v : f.inner) {
            mark[v] = 1;
            pieceOf[v] = std::int32_t(out.size());
        }
        mark[f.x] = mark[f.x] ? mark[f.x] : 2;
        mark[f.y] = mark[f.y] ? mark[f.y] : 2;
        out.push_back({f.x, f.y, {}});
    }
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const std::int32_t a = pieceOf[edges[i].u], b = pieceOf[edges[i].v];
        if (a >= 0 || b >= 0) out[std::size_t(a >= 0 ? a : b)].edges.push_back(i);
    }
    return out;
}

std::uint16_t CrossingBound(const std::vector<Edge>& edges, std::size_t n,
                            const std::vector<std::uint16_t>& terminals, const Piece& piece,
                            std::uint16_t bound) {
    std::vector<bool> inside(edges.size(), false);
    for (std::size_t i : piece.edges) inside[i] = true;
    std::vector<std::vector<std::uint32_t>> d;
    for (std::uint16_t a : terminals) d.push_back(LengthDistances(edges, n, a, inside));
    const auto sum = [](std::uint32_t a, std::uint32_t b) {
        return a == UINT32_MAX || b == UINT32_MAX ? std::uint64_t(UINT32_MAX) * 2
                                                  : std::uint64_t(a) + b;
    };
    std::uint64_t outside = std::uint64_t(UINT32_MAX) * 2;
    for (std::size_t a = 0; a < d.size(); ++a)
        for (std::size_t b = 0; b < d.size(); ++b)
            if (a != b) outside = std::min(outside, sum(d[a][piece.x], d[b][piece.y]));
    return outside >= bound ? 0 : std::uint16_t(bound - outside);
}

std::vector<Edge> Bundle(std::uint16_t x, std::uint16_t y, const std::vector<Chance>& within,
                         const std::vector<std::uint16_t>& lengths, std::uint16_t bound) {
    std::vector<Edge> out;
    Chance before = Never; // within w - 1
    auto length = lengths.begin();
    for (std::uint32_t w = 1; w <= bound; ++w) {
        const Chance at =
            within.empty() ? Never : within[std::min<std::size_t>(w, within.size()) - 1];
        // P(L = w), from whichever of the two sums is the smaller (the other may have rounded
        // to 1 and kept nothing of the difference).
        const double first = before.q < 0.5 ? before.q - at.q : at.r - before.r;
        while (length != lengths.end() && *length < w) ++length;
        const bool crossing = length != lengths.end() && *length == w;
        if (first > 0.0 && before.q > 0.0)
            out.push_back({x, y, std::min(first / before.q, 1.0), std::min(at.q / before.q, 1.0),
                           std::uint16_t(w)});
        else if (crossing)
            out.push_back({x, y, 0.0, 1.0, std::uint16_t(w)});
        before = at;
    }
    return out;
}

} // namespace rel::diagram
