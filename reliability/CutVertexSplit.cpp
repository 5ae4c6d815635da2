#include "reliability/CutVertexSplit.h"

#include "graph/GraphOperations.h"
#include "reliability/Contract.h"

#include <algorithm>

namespace rel {

using diagram::Edge;
using diagram::Neighbours;
using diagram::NeighboursOf;

namespace {

// The cut vertices of the graph of seq (GetEdgeBlocks: a vertex whose edges lie in two blocks
// or more); none when the graph is not connected.
std::vector<std::uint16_t> CutVertices(const std::vector<Edge>& seq, std::size_t n) {
    std::vector<std::uint16_t> number(n + 1, 0), vertex{0};
    auto numbered = [&](std::uint16_t x) {
        if (number[x] == 0) {
            number[x] = std::uint16_t(vertex.size());
            vertex.push_back(x);
        }
        return number[x];
    };
    std::vector<WeightedEdge> edges;
    for (const Edge& e : seq) edges.push_back({numbered(e.u), numbered(e.v), 0.5});
    const Graph G = GraphFromEdges(vertex.size() - 1, edges);
    massiv blocks;
    GetEdgeBlocks(G, blocks);
    std::vector<std::uint16_t> cuts;
    for (std::size_t x = 1; x < vertex.size(); ++x) {
        bool cut = false;
        for (std::size_t j = G.KAO[x - 1]; j < G.KAO[x]; ++j) {
            if (blocks[j] == 0) return {};
            cut |= blocks[j] != blocks[G.KAO[x - 1]];
        }
        if (cut) cuts.push_back(vertex[x]);
    }
    return cuts;
}

// One side of the cut vertex: its edges, its terminals with their offsets, and the least X can
// be (every edge working).
struct Side {
    std::vector<Edge> seq;
    std::vector<std::uint16_t> terminals, offsets;
    int least = 0;
};

// The sides of v that hold terminals (the others lie on no route between two), without their
// least X.
std::vector<Side> SidesOf(const std::vector<Edge>& seq, const Neighbours& near, std::uint16_t v,
                          const std::vector<int>& offsetOf) {
    std::vector<int> side(near.size(), -1);
    std::vector<Side> sides;
    for (std::uint16_t start : near[v]) {
        if (side[start] >= 0) continue;
        const int label = int(sides.size());
        Side& s = sides.emplace_back();
        std::vector<std::uint16_t> stack{start};
        side[start] = label;
        while (!stack.empty()) {
            const std::uint16_t x = stack.back();
            stack.pop_back();
            if (offsetOf[x] >= 0) {
                s.terminals.push_back(x);
                s.offsets.push_back(std::uint16_t(offsetOf[x]));
            }
            for (std::uint16_t y : near[x])
                if (y != v && side[y] < 0) {
                    side[y] = label;
                    stack.push_back(y);
                }
        }
    }
    for (const Edge& e : seq) {
        const std::uint16_t inside = e.u == v ? e.v : e.u;
        sides[std::size_t(side[inside])].seq.push_back(e);
    }
    std::erase_if(sides, [](const Side& s) { return s.terminals.empty(); });
    return sides;
}

// Each side's least X: distances from v (edges counted with their lengths) over the whole graph
// are those within each side, as a shortest route from v never comes back through it.
void LeastDistances(std::vector<Side>& sides, const std::vector<Edge>& seq, std::size_t n,
                    std::uint16_t v) {
    const std::vector<std::uint32_t> distance = diagram::LengthDistances(seq, n, v);
    for (Side& s : sides)
        for (std::size_t i = 0; i < s.terminals.size(); ++i)
            s.least = std::max(s.least, int(distance[s.terminals[i]]) + s.offsets[i]);
}

// P(A and X <= x) of one side for x = 0..d, for every bound d = lo..hi: entry [d - lo][x].
// Below the side's least X the value is Never; above d - others - the largest X that the other
// sides' least values leave room for - the value there stands in: the chance beyond it belongs
// to a failure of the whole either way.
std::vector<std::vector<Chance>> SideValues(const Side& side, std::size_t n, std::uint16_t v,
                                            std::uint16_t lo, std::uint16_t hi, int others,
                                            const FactoringOptions& options,
                                            FactoringStats& stats) {
    std::vector<std::uint16_t> K = side.terminals;
    K.push_back(v);
    std::vector<std::vector<int>> bounds;
    for (int d = lo; d <= hi; ++d)
        for (int x = side.least; x <= d - others; ++x) {
            std::vector<int>& scenario = bounds.emplace_back();
            for (std::size_t i = 0; i < K.size(); ++i)
                for (std::size_t j = i + 1; j < K.size(); ++j) {
                    const int oi = side.offsets[i];
                    scenario.push_back(j + 1 == K.size() ? x - oi : d - oi - side.offsets[j]);
                }
        }
    const std::vector<Chance> values =
        bounds.empty() ? std::vector<Chance>{}
                       : PairDiagramValues(side.seq, n, K, bounds, options, stats);
    std::vector<std::vector<Chance>> out;
    std::size_t k = 0;
    for (int d = lo; d <= hi; ++d) {
        std::vector<Chance>& upTo = out.emplace_back(std::size_t(d) + 1, Never);
        for (int x = side.least; x <= d; ++x)
            upTo[std::size_t(x)] = x <= d - others ? values[k++] : upTo[std::size_t(x) - 1];
    }
    REL_ENSURE(k == values.size(), "every value placed");
    return out;
}

// P(A and X = x) from P(A and X <= x): the difference of the two chances that are not near 1.
long double PointMass(const std::vector<Chance>& upTo, std::size_t x) {
    if (x == 0) return upTo[0].r;
    const long double mass = upTo[x].r <= 0.5 ? (long double)upTo[x].r - upTo[x - 1].r
                                              : (long double)upTo[x - 1].q - upTo[x].q;
    return std::max(mass, 0.0L);
}

// At most this many cut vertices are weighed.
constexpr std::size_t CutCandidates = 64;

} // namespace

std::optional<TerminalSpread>
SplitAtCutVertex(const std::vector<Edge>& seq, std::size_t n, const std::vector<std::uint16_t>& K,
                 const std::vector<std::uint16_t>& offsets, std::uint16_t lo, std::uint16_t hi,
                 const FactoringOptions& options, FactoringStats& stats) {
    std::vector<int> offsetOf(n + 1, -1);
    for (std::size_t i = 0; i < K.size(); ++i) offsetOf[K[i]] = offsets.empty() ? 0 : offsets[i];
    std::uint16_t best = 0;
    std::size_t bestEdges = seq.size();
    // Each candidate costs a pass over the edges: a long chain of blocks is sampled evenly.
    std::vector<std::uint16_t> cuts = CutVertices(seq, n);
    if (cuts.size() > CutCandidates) {
        std::vector<std::uint16_t> sample;
        for (std::size_t k = 0; k < CutCandidates; ++k)
            sample.push_back(cuts[k * cuts.size() / CutCandidates]);
        cuts.swap(sample);
    }
    const Neighbours near = NeighboursOf(seq, n);
    std::vector<Side> sides;
    for (std::uint16_t v : cuts) {
        std::vector<Side> mine = SidesOf(seq, near, v, offsetOf);
        if (mine.size() < 2) continue;
        std::size_t largest = 0;
        bool fits = true;
        for (const Side& s : mine) {
            largest = std::max(largest, s.seq.size());
            fits &= s.terminals.size() + 1 < options.frontierSearchTerminals;
        }
        if (fits && largest < bestEdges) {
            best = v;
            bestEdges = largest;
            sides = std::move(mine);
        }
    }
    if (best == 0) return std::nullopt;
    LeastDistances(sides, seq, n, best);
    std::vector<std::vector<std::vector<Chance>>> values;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // The largest X of this side that the others leave room for.
        int others = std::max(offsetOf[best], 0);
        for (std::size_t j = 0; j < sides.size(); ++j)
            if (j != i) others = std::max(others, sides[j].least);
        values.push_back(SideValues(sides[i], n, best, lo, hi, others, options, stats));
        ++stats.diagramBlocks;
    }
    TerminalSpread out;
    for (std::uint16_t d = lo; d <= hi; ++d) {
        // Point masses of the largest X so far, and the chance that something has failed.
        std::vector<long double> largest(std::size_t(d) + 1, 0.0L);
        long double failed = 0.0L;
        bool any = offsetOf[best] >= 0;
        if (any) {
            if (offsetOf[best] <= d)
                largest[std::size_t(offsetOf[best])] = 1.0L;
            else
                failed = 1.0L;
        }
        for (const auto& sideValues : values) {
            const std::vector<Chance>& upTo = sideValues[d - lo];
            std::vector<long double> mass(std::size_t(d) + 1);
            for (std::size_t x = 0; x <= d; ++x) mass[x] = PointMass(upTo, x);
            if (!any) {
                largest = mass;
                failed = upTo[d].q;
                any = true;
                continue;
            }
            std::vector<long double> next(std::size_t(d) + 1, 0.0L);
            for (std::size_t y = 0; y <= d; ++y) {
                if (largest[y] == 0.0L) continue;
                failed += largest[y] * upTo[d - y].q;
                for (std::size_t x = 0; x + y <= d; ++x)
                    next[std::max(x, y)] += largest[y] * mass[x];
            }
            largest.swap(next);
        }
        long double held = 0.0L;
        for (long double m : largest) held += m;
        out.within.push_back(double(std::min(held, 1.0L)));
        out.beyond.push_back(double(std::min(failed, 1.0L)));
    }
    return out;
}

} // namespace rel
