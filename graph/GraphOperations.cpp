/*
 * Converts between edge lists and the KAO,FO arrays, checks those arrays, and searches them for
 * distances, blocks and simple paths. ReverseEntries pairs the two entries of an edge in linear
 * time; ConventionError uses it to compare both sides, and the two block searches use it to handle
 * both entries together. The searches index by FO values without testing them, so the arrays have
 * to pass IsWellFormed's conditions beforehand. The depth-first searches keep their own stack of
 * frames, so a long path does not deepen the call stack.
 */
#include "graph/GraphOperations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace rel {

std::vector<WeightedEdge> GraphEdges(const Graph& G) {
    std::vector<WeightedEdge> edges;
    const std::size_t n = G.KAO.empty() ? 0 : G.KAO.size() - 1;
    // Both lists of an edge name it, so the test u < FO[j] keeps just the entry in the smaller
    // endpoint's list: edge 2-5 is taken from the list of 2 and passed over in the list of 5.
    for (std::size_t u = 1; u <= n; ++u)
        for (std::size_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j)
            if (u < G.FO[j])
                edges.push_back({std::uint16_t(u), G.FO[j], G.P.empty() ? 0.0 : G.P[j],
                                 G.Q.empty() ? -1.0 : G.Q[j]});
    return edges;
}

Graph GraphFromEdges(std::size_t n, const std::vector<WeightedEdge>& edges) {
    // Count, place, then fill in edge order: the lists come out in the order of the edges.
    Graph G;
    G.KAO.assign(n + 1, 0);
    // Counts are stored one slot ahead, so that after the running sum fill[v] is where v's list
    // starts. For edges 1-2 and 1-3 with n = 3 the sums are 0, 0, 2, 3, 4: the lists of 1, 2 and 3
    // start at 0, 2 and 3, and KAO becomes 0, 2, 3, 4.
    std::vector<std::uint32_t> fill(n + 2, 0);
    for (const WeightedEdge& e : edges) {
        ++fill[e.u + 1];
        ++fill[e.v + 1];
    }
    for (std::size_t v = 1; v <= n + 1; ++v) fill[v] += fill[v - 1];
    // KAO has to be taken before the next loop, which advances fill[v] from the start of v's list
    // to its end.
    for (std::size_t v = 1; v <= n; ++v) G.KAO[v] = std::uint16_t(fill[v + 1]);
    G.FO.resize(2 * edges.size());
    G.P.resize(2 * edges.size());
    massiv2 Q(2 * edges.size());
    for (const WeightedEdge& e : edges) {
        const double q = FailureOf(e);
        for (auto [at, other] : {std::pair{e.u, e.v}, std::pair{e.v, e.u}}) {
            G.FO[fill[at]] = other;
            G.P[fill[at]] = e.p;
            Q[fill[at]] = q;
            ++fill[at];
        }
    }
    SetFailures(G, std::move(Q));
    return G;
}

// The comparison is exact on purpose: an edge without its own q got 1.0 - p from FailureOf, which
// equals the value computed here. A single differing entry keeps the whole array. G.P must already
// be filled in, because only positions present in both arrays are compared.
void SetFailures(Graph& G, massiv2 Q) {
    G.Q.clear();
    for (std::size_t j = 0; j < Q.size() && j < G.P.size(); ++j)
        if (Q[j] != 1.0 - G.P[j]) {
            G.Q = std::move(Q);
            return;
        }
}

bool IsWellFormed(const Graph& G) {
    if (G.KAO.empty() || G.KAO[0] != 0) return false;
    const std::size_t n = G.KAO.size() - 1;
    for (std::size_t i = 1; i <= n; ++i)
        if (G.KAO[i] < G.KAO[i - 1]) return false;
    // With KAO never decreasing, an end equal to FO.size() puts every vertex's range inside FO and
    // P.
    if (G.KAO[n] != G.FO.size() || G.P.size() != G.FO.size()) return false;
    if (!G.Q.empty() && G.Q.size() != G.FO.size()) return false;
    for (auto w : G.FO)
        if (w < 1 || w > n) return false;
    return true;
}

namespace {

// A reliability as the shortest text that reads back to it (no locale: these are messages).
std::string ShowReliability(double p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", p);
    // Tries one significant digit, then two, and so on: 0.1 is done at the first, while 0.25 needs
    // two because one digit reads back as another number. NaN equals nothing, so p != p ends the
    // loop at once.
    for (int digits = 1; digits <= 17; ++digits) {
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, p);
        if (std::strtod(shorter, nullptr) == p || p != p) return shorter;
    }
    return buffer;
}

} // namespace

// The checks are ordered so that each may rely on the earlier ones: first the array shapes, then
// the range of the FO entries, then symmetry and the probabilities. Moving one forward could make
// it index outside an array.
std::optional<std::string> ConventionError(const Graph& G) {
    using std::to_string;
    if (G.KAO.empty()) return "KAO is empty";
    if (G.KAO[0] != 0) return "KAO starts with " + to_string(G.KAO[0]) + ", not 0";
    const std::size_t n = G.KAO.size() - 1;
    for (std::size_t i = 1; i <= n; ++i)
        if (G.KAO[i] < G.KAO[i - 1])
            return "KAO decreases from " + to_string(G.KAO[i - 1]) + " to " + to_string(G.KAO[i]) +
                   " at vertex " + to_string(i);
    if (G.FO.size() != G.KAO[n])
        return "FO holds " + to_string(G.FO.size()) + " numbers, but KAO ends with " +
               to_string(G.KAO[n]);
    if (G.P.size() != G.FO.size())
        return "there are " + to_string(G.P.size()) + " reliabilities for " +
               to_string(G.FO.size()) + " FO entries";
    if (!G.Q.empty() && G.Q.size() != G.FO.size())
        return "there are " + to_string(G.Q.size()) + " failure probabilities for " +
               to_string(G.FO.size()) + " FO entries";
    // This pass must finish for all vertices before ReverseEntries is called, since that function
    // uses FO values as indexes.
    for (std::size_t v = 1; v <= n; ++v)
        for (std::uint32_t j = G.KAO[v - 1]; j < G.KAO[v]; ++j) {
            const std::uint16_t w = G.FO[j];
            if (w < 1 || w > n)
                return "FO: vertex " + to_string(v) + " lists " + to_string(w) +
                       ", which is not a vertex from 1 to " + to_string(n);
            if (w == v) return "FO: vertex " + to_string(v) + " lists itself";
        }
    const std::vector<std::uint32_t> reverse = ReverseEntries(G);
    // mark[w] is 1 while the current vertex's list has already named w.
    std::vector<char> mark(n + 1, 0);
    for (std::size_t v = 1; v <= n; ++v) {
        for (std::uint32_t j = G.KAO[v - 1]; j < G.KAO[v]; ++j) {
            const std::uint16_t w = G.FO[j];
            if (mark[w]) return "FO: vertex " + to_string(v) + " lists " + to_string(w) + " twice";
            mark[w] = 1;
            if (reverse[j] == NoReverseEntry)
                return "FO: vertex " + to_string(v) + " lists " + to_string(w) + ", but " +
                       to_string(w) + " does not list " + to_string(v);
            const double p = G.P[j];
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // is refused too.
            if (!(p >= 0.0 && p <= 1.0))
                return "the edge reliability " + ShowReliability(p) + " (edge " + to_string(v) +
                       "-" + to_string(w) + ") is outside [0, 1]";
            if (p != G.P[reverse[j]])
                return "the edge " + to_string(v) + "-" + to_string(w) + " has reliability " +
                       ShowReliability(p) + " at vertex " + to_string(v) + " but " +
                       ShowReliability(G.P[reverse[j]]) + " at vertex " + to_string(w);
            if (G.Q.empty()) continue;
            const double q = G.Q[j];
            const std::string edge = "edge " + to_string(v) + "-" + to_string(w);
            if (!(q >= 0.0 && q <= 1.0))
                return "the failure probability " + ShowReliability(q) + " (" + edge +
                       ") is outside [0, 1]";
            if (q != G.Q[reverse[j]])
                return "the " + edge + " has failure probability " + ShowReliability(q) +
                       " at vertex " + to_string(v) + " but " + ShowReliability(G.Q[reverse[j]]) +
                       " at vertex " + to_string(w);
            // Each of p and q is a rounded double: together they miss 1 by two half-ulps at most.
            if (std::fabs(1.0L - p - q) > 0x1p-52L)
                return "the " + edge + " has reliability " + ShowReliability(p) +
                       " and failure probability " + ShowReliability(q) +
                       ", which do not add up to 1";
        }
        // Only the marks this vertex set are cleared; resetting the whole array for each vertex
        // would cost n * n steps.
        for (std::uint32_t j = G.KAO[v - 1]; j < G.KAO[v]; ++j) mark[G.FO[j]] = 0;
    }
    return std::nullopt;
}

// Works per named vertex v instead of searching a list for each entry. It notes where v's own list
// names each neighbour, then goes through the entries elsewhere that name v and looks up their
// owners. With KAO 0, 1, 2 and FO 2, 1, vertex 1 notes neighbour 2 at position 0; the entry naming
// 1 is entry 1, owned by 2, so rev[1] = 0.
std::vector<std::uint32_t> ReverseEntries(const Graph& G) {
    if (G.KAO.empty()) return std::vector<std::uint32_t>(G.FO.size(), NoReverseEntry);
    const std::size_t n = G.KAO.size() - 1;
    const std::size_t entries = G.FO.size();
    std::vector<std::uint32_t> rev(entries, NoReverseEntry);

    // Bucket every entry by the vertex it names, keeping FO order inside a bucket.
    std::vector<std::uint32_t> start(n + 2, 0);
    for (auto w : G.FO) ++start[w + 1];
    for (std::size_t v = 1; v <= n + 1; ++v) start[v] += start[v - 1];
    // The write positions are a copy because start is still needed below to delimit the buckets.
    std::vector<std::uint32_t> incoming(entries), fill(start.begin(), start.end() - 1);
    for (std::uint32_t j = 0; j < entries; ++j) incoming[fill[G.FO[j]]++] = j;

    // owner[j]: the vertex whose list holds entry j.
    std::vector<std::uint16_t> owner(entries);
    for (std::size_t u = 1; u <= n; ++u)
        for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j) owner[j] = std::uint16_t(u);

    // For vertex v, position[u] is the last position in v's list that names u; it is valid only
    // while stamp[u] = v.
    std::vector<std::uint32_t> position(n + 1), stamp(n + 1, 0);
    for (std::size_t v = 1; v <= n; ++v) {
        for (std::uint32_t p = G.KAO[v - 1]; p < G.KAO[v]; ++p) {
            position[G.FO[p]] = p;
            stamp[G.FO[p]] = std::uint32_t(v);
        }
        for (std::uint32_t i = start[v]; i < start[v + 1]; ++i) {
            const std::uint32_t j = incoming[i];
            const std::uint16_t u = owner[j];
            // A stale stamp from an earlier vertex means v does not list u, and the entry keeps
            // NoReverseEntry. Stamps start at 0, which is no vertex, so position never needs
            // clearing.
            if (stamp[u] == v) rev[j] = position[u];
        }
    }
    return rev;
}

// Uses a vector with a moving head as the queue. A vertex gets its distance when it is queued, not
// when it is taken out, so it enters at most once. The parent slot stays 0 for s and for unreached
// vertices, yet 0 is also a valid FO index, so consult distance before using parent.
SearchTree BreadthFirst(const Graph& G, std::uint16_t s, const massiv* labels,
                        std::uint16_t avoid) {
    const std::size_t n = G.KAO.size() - 1;
    SearchTree tree;
    tree.distance.assign(n + 1, SearchTree::Unreached);
    tree.parent.assign(n + 1, 0);
    std::vector<std::uint16_t> queue{s};
    queue.reserve(n);
    tree.distance[s] = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint16_t u = queue[head];
        for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j) {
            const std::uint16_t v = G.FO[j];
            // An avoided entry is skipped without marking v, which may still be reached through
            // another entry.
            if (tree.distance[v] != SearchTree::Unreached || (labels && (*labels)[j] == avoid))
                continue;
            tree.distance[v] = tree.distance[u] + 1;
            tree.parent[v] = j;
            queue.push_back(v);
        }
    }
    return tree;
}

void GetEdgeBlocks(const Graph& G, massiv& Blocks) {
    const std::size_t entries = G.FO.size();
    // The zeros remain as the answer for entries the search never reaches, and for the block count
    // when there are no vertices.
    Blocks.assign(entries + 1, 0);
    if (G.KAO.size() < 2) return; // no vertex 1 to start from
    const std::size_t n = G.KAO.size() - 1;

    // FindReverseEntry for every entry at once.
    const std::vector<std::uint32_t> rev = ReverseEntries(G);
    std::vector<std::uint32_t> number(n + 1, 0), low(n + 1, 0);
    // Set on both entries of a tree edge, so that the child does not mistake the edge back to its
    // parent for a second route upwards.
    std::vector<char> passed(entries, 0);
    std::vector<std::uint32_t> entryStack;
    std::uint32_t visitCounter = 1;
    std::uint32_t blockCounter = 1;

    // One frame per vertex on the current tree path: the next FO position to look at, and the
    // entry-stack length remembered before the tree edge to the child being searched.
    struct Frame {
        std::uint32_t v;
        std::uint32_t next;
        std::uint32_t remembered;
    };
    std::vector<Frame> frames;

    auto enter = [&](std::uint32_t v) {
        number[v] = low[v] = visitCounter++;
        frames.push_back({v, G.KAO[v - 1], 0});
    };

    // The recursive search, unrolled: a frame's loop over its FO positions is suspended while a
    // child is searched and resumed with the child's result, in the order the recursion would use.
    auto BlockSearch = [&](std::uint32_t root) {
        enter(root);
        while (!frames.empty()) {
            Frame& f = frames.back();
            const std::uint32_t v = f.v;
            if (f.next == G.KAO[v]) {
                const std::uint32_t child = v;
                frames.pop_back();
                if (frames.empty()) break;
                Frame& parent = frames.back();
                const std::uint32_t pv = parent.v;
                // Nothing below the child reaches above pv, so the entries stacked since the tree
                // edge form a complete block. Take the triangle 1-2-3 with 3-4 attached, numbered
                // in that order: low[4] = 4 >= 3 closes 3-4 as block 1. The edge 3-1 lowers low[3]
                // and then low[2] to 1, so the triangle stays open at vertex 2 and closes at
                // vertex 1 as block 2.
                if (low[child] >= number[pv]) {
                    for (std::size_t i = parent.remembered; i < entryStack.size(); ++i)
                        Blocks[entryStack[i]] = std::uint16_t(blockCounter);
                    ++blockCounter;
                    entryStack.resize(parent.remembered);
                }
                if (low[child] < low[pv]) low[pv] = low[child];
                // The parent's position stayed on the tree entry while the child was searched, and
                // moves on only now.
                ++parent.next;
                continue;
            }
            const std::uint32_t j = f.next;
            const std::uint32_t w = G.FO[j];
            const std::uint32_t r = rev[j];
            if (r == NoReverseEntry) {
                ++f.next;
                continue;
            }
            const bool unvisited = number[w] == 0;
            // A non-tree edge is stacked only from its later-numbered end, so each edge goes on
            // the stack once, with both its entries.
            if (unvisited || (number[w] < number[v] && !passed[j])) {
                // This length matters only while a child is being searched; the value left by a
                // non-tree edge is overwritten before the next descent.
                f.remembered = std::uint32_t(entryStack.size());
                entryStack.push_back(j);
                entryStack.push_back(r);
            }
            if (unvisited) {
                passed[j] = passed[r] = 1;
                enter(w); // f is invalidated here; the child's return advances it
            } else {
                if (!passed[j] && number[w] < number[v] && number[w] < low[v]) low[v] = number[w];
                ++f.next;
            }
        }
    };
    BlockSearch(1);
    // blockCounter holds the next free number, so the count is one less.
    Blocks[entries] = std::uint16_t(blockCounter - 1);
}

// Runs the same low-point search as GetEdgeBlocks, but discards finished blocks instead of
// numbering them. With edges s-a, a-t and t-b, the numbers are s = 1, t = 2, a = 3, b = 4. The
// edge a-s gives low[a] = 1, which is below 2, so a's entries stay; low[b] = 4 drops t-b.
std::vector<char> EntriesOnSimplePaths(const Graph& G, std::uint16_t s, std::uint16_t t) {
    const std::size_t entries = G.FO.size();
    std::vector<char> on(entries, 0);
    if (s == t) return on;
    const std::size_t n = G.KAO.size() - 1;
    const std::vector<std::uint32_t> rev = ReverseEntries(G);
    std::vector<std::uint32_t> number(n + 1, 0), low(n + 1, 0);
    std::vector<char> passed(entries, 0);
    std::vector<std::uint32_t> entryStack;
    struct Frame {
        std::uint32_t v, next, remembered;
    };
    std::vector<Frame> frames;
    std::uint32_t counter = 1;
    auto enter = [&](std::uint32_t v) {
        number[v] = low[v] = counter++;
        frames.push_back({v, G.KAO[v - 1], 0});
    };
    // s is the root and t its first child, through the added edge; the search ends when t's
    // subtree is done, and what the entry stack then holds is the added edge's block.
    number[s] = low[s] = counter++;
    enter(t);
    while (!frames.empty()) {
        Frame& f = frames.back();
        const std::uint32_t v = f.v;
        if (f.next == G.KAO[v]) {
            frames.pop_back();
            // Stops before the closing test, which would otherwise have to treat s as the parent
            // of t. If s was not reached, every child of t has already had its entries dropped and
            // the stack is empty.
            if (frames.empty()) break;
            Frame& parent = frames.back();
            if (low[v] >= number[parent.v]) entryStack.resize(parent.remembered); // another block
            low[parent.v] = std::min(low[parent.v], low[v]);
            ++parent.next;
            continue;
        }
        const std::uint32_t j = f.next, w = G.FO[j], r = rev[j];
        if (r == NoReverseEntry) {
            ++f.next;
            continue;
        }
        const bool unvisited = number[w] == 0;
        if (unvisited || (number[w] < number[v] && !passed[j])) {
            f.remembered = std::uint32_t(entryStack.size());
            entryStack.push_back(j);
            entryStack.push_back(r);
        }
        if (unvisited) {
            passed[j] = passed[r] = 1;
            enter(w); // f is invalidated here; the child's return advances it
        } else {
            if (!passed[j] && number[w] < number[v]) low[v] = std::min(low[v], number[w]);
            ++f.next;
        }
    }
    // Entries were pushed in pairs with their reverse, so both sides of an edge get the flag.
    for (auto j : entryStack) on[j] = 1;
    return on;
}

std::vector<char> EntriesBetweenTerminals(const Graph& G, const std::vector<std::uint16_t>& K) {
    std::vector<char> on(G.FO.size(), 0);
    // Runs one full search for each terminal after the first. A terminal equal to K[0] adds
    // nothing, since its search returns all zeros.
    for (std::size_t j = 1; j < K.size(); ++j) {
        const std::vector<char> pair = EntriesOnSimplePaths(G, K[0], K[j]);
        for (std::size_t i = 0; i < on.size(); ++i) on[i] |= pair[i];
    }
    return on;
}

} // namespace rel
