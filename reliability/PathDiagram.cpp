// The decision-diagram engine: frontier-based construction of the bounded s-t path diagram, and
// the probability of its upward closure.
#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/EngineCommon.h"
#include "reliability/PathEnumeration.h"
#include "reliability/ReliabilityPolynomial.h"

#include <algorithm>
#include <cmath>
#include <gmpxx.h>
#include <limits>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace rel {
namespace {

struct Edge {
    std::uint16_t u, v;
    double p;
};

constexpr std::uint32_t Bottom = 0, Top = 1;
constexpr std::uint32_t TerminalVar = UINT32_MAX;

// ---------------------------------------------------------------------------------------------
// Edge orders

// The factoring's edge numbering: by smaller endpoint, then that endpoint's FO order; each edge
// with the reliability EdgePosition finds.
std::vector<Edge> InputOrder(const Graph& G) {
    const std::size_t n = G.KAO.size() - 1;
    std::vector<Edge> edges;
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t u = 1; u <= n; ++u)
        for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j) {
            const std::uint16_t v = G.FO[j];
            if (v > u && seen.insert(std::uint32_t(u) << 16 | v).second)
                edges.push_back({std::uint16_t(u), v, G.P[EdgePosition(G, std::uint16_t(u), v)]});
        }
    return edges;
}

// The edges of G, in the input order, that can lie on an s-t walk of at most `bound` edges: the
// only ones a path within the bound can use.
std::vector<Edge> NearEdges(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t bound) {
    const SearchTree fromS = BreadthFirst(G, s), fromT = BreadthFirst(G, t);
    std::vector<Edge> edges = InputOrder(G);
    std::erase_if(edges, [&](const Edge& e) {
        const std::uint64_t a = std::uint64_t(fromS.distance[e.u]) + fromT.distance[e.v];
        const std::uint64_t b = std::uint64_t(fromS.distance[e.v]) + fromT.distance[e.u];
        return std::min(a, b) + 1 > bound;
    });
    return edges;
}

// C(count, k) for k = 0..count.
std::vector<mpz_class> BinomialRow(std::size_t count) {
    std::vector<mpz_class> row(count + 1);
    mpz_class c = 1;
    for (std::size_t k = 0; k <= count; ++k) {
        row[k] = c;
        c = c * mpz_class(count - k) / mpz_class(k + 1);
    }
    return row;
}

// Frontier profile of an edge sequence: the widest frontier (s and t always count) and the sum
// over the levels, the cost measure of an order.
std::pair<std::size_t, std::size_t> FrontierProfile(const std::vector<Edge>& seq, std::size_t n,
                                                    std::uint16_t s, std::uint16_t t) {
    std::vector<std::uint32_t> first(n + 1, UINT32_MAX), last(n + 1, 0);
    for (std::uint32_t i = 0; i < seq.size(); ++i)
        for (auto x : {seq[i].u, seq[i].v}) {
            first[x] = std::min(first[x], i);
            last[x] = i;
        }
    std::vector<std::int32_t> delta(seq.size() + 1, 0);
    for (std::size_t x = 1; x <= n; ++x)
        if (x != s && x != t && first[x] != UINT32_MAX) {
            ++delta[first[x]];
            --delta[last[x]];
        }
    std::size_t widest = 2, sum = 0;
    std::int64_t width = 2;
    for (std::size_t i = 0; i < seq.size(); ++i) {
        width += delta[i];
        widest = std::max(widest, std::size_t(width));
        sum += std::size_t(width);
    }
    return {widest, sum};
}

// The edges in the order of their later endpoint in a vertex order, then of the earlier one.
std::vector<Edge> ByVertexOrder(const std::vector<Edge>& edges,
                                const std::vector<std::uint16_t>& order, std::size_t n) {
    std::vector<std::uint32_t> position(n + 1, UINT32_MAX);
    for (std::uint32_t i = 0; i < order.size(); ++i) position[order[i]] = i;
    std::vector<std::uint32_t> index(edges.size());
    for (std::uint32_t i = 0; i < index.size(); ++i) index[i] = i;
    auto key = [&](std::uint32_t i) {
        const std::uint32_t a = position[edges[i].u], b = position[edges[i].v];
        return std::tuple(std::max(a, b), std::min(a, b), i);
    };
    std::sort(index.begin(), index.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    std::vector<Edge> seq;
    seq.reserve(edges.size());
    for (auto i : index) seq.push_back(edges[i]);
    return seq;
}

// Up to this many edges the greedy and spectral orders cost more than they can save.
constexpr std::size_t SmallOrderEdges = 16;

// Vertex orders that keep the frontier narrow: breadth first from one terminal with the other
// placed second, and a greedy order that adds the vertex that grows the frontier least.
std::vector<Edge> AutoOrder(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s,
                            std::uint16_t t, FactoringStats& stats) {
    std::vector<std::vector<std::uint16_t>> adj(n + 1);
    for (const Edge& e : edges) {
        adj[e.u].push_back(e.v);
        adj[e.v].push_back(e.u);
    }
    auto breadthFirst = [&](std::uint16_t from, std::uint16_t second) {
        std::vector<std::uint16_t> order{from, second};
        std::vector<char> seen(n + 1, 0);
        seen[from] = seen[second] = 1;
        for (std::size_t head = 0; head < order.size(); ++head)
            for (auto y : adj[order[head]])
                if (!seen[y]) {
                    seen[y] = 1;
                    order.push_back(y);
                }
        return order;
    };
    std::vector<std::vector<std::uint16_t>> candidates{breadthFirst(s, t), breadthFirst(t, s)};

    if (n <= 3000 && edges.size() > SmallOrderEdges) {
        // Greedy: among the vertices next to the placed ones, the one whose placing leaves the
        // fewest vertices with unplaced neighbours; ties to the breadth-first order from s.
        const auto& bfs = candidates[0];
        std::vector<std::uint32_t> rank(n + 1, UINT32_MAX), unplaced(n + 1, 0);
        for (std::uint32_t i = 0; i < bfs.size(); ++i) rank[bfs[i]] = i;
        for (std::size_t x = 1; x <= n; ++x) unplaced[x] = std::uint32_t(adj[x].size());
        std::vector<char> placed(n + 1, 0), near(n + 1, 0);
        std::vector<std::uint16_t> order;
        auto place = [&](std::uint16_t x) {
            placed[x] = 1;
            order.push_back(x);
            for (auto y : adj[x]) {
                --unplaced[y];
                near[y] = 1;
            }
        };
        place(s);
        if (t != s) place(t);
        while (order.size() < bfs.size()) {
            std::uint16_t best = 0;
            std::int64_t bestScore = 0;
            for (auto x : bfs) {
                if (placed[x] || !near[x]) continue;
                std::int64_t score = unplaced[x] > 0 ? 1 : 0;
                for (auto y : adj[x])
                    if (placed[y] && unplaced[y] == 1) --score;
                if (best == 0 || score < bestScore ||
                    (score == bestScore && rank[x] < rank[best])) {
                    best = x;
                    bestScore = score;
                }
            }
            if (best == 0) break;
            place(best);
        }
        if (order.size() == bfs.size()) candidates.push_back(std::move(order));
    }

    // The spectral order: vertices by their entry in the Laplacian's Fiedler vector, which runs
    // along the graph's longest stretch, so that the frontier cuts across its narrow side (a
    // 5 x 10 grid is swept by columns of 5, whatever its numbering).
    if (edges.size() > SmallOrderEdges && edges.size() <= 200000) {
        const std::vector<std::uint16_t>& reach = candidates[0];
        std::vector<double> x(n + 1, 0.0), y(n + 1, 0.0);
        std::uint64_t state = 0x9E3779B97F4A7C15ull; // fixed: the order must not vary by run
        for (auto v : reach) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            x[v] = double(state >> 11) / double(std::uint64_t(1) << 53) - 0.5;
        }
        std::size_t maxDegree = 1;
        for (auto v : reach) maxDegree = std::max(maxDegree, adj[v].size());
        const double shift = 2.0 * double(maxDegree) + 1.0;
        auto normalise = [&](std::vector<double>& z) {
            double mean = 0.0, norm = 0.0;
            for (auto v : reach) mean += z[v];
            mean /= double(reach.size());
            for (auto v : reach) {
                z[v] -= mean;
                norm += z[v] * z[v];
            }
            norm = std::sqrt(norm);
            if (norm > 0)
                for (auto v : reach) z[v] /= norm;
        };
        normalise(x);
        const std::size_t iterations = std::min<std::size_t>(600, 4 * reach.size() + 20);
        for (std::size_t iteration = 0; iteration < iterations; ++iteration) {
            double change = 0.0;
            // y = (shift I - L) x: the largest eigenvalue left after removing the constant
            // vector belongs to the Fiedler vector.
            for (auto v : reach) {
                double sum = (shift - double(adj[v].size())) * x[v];
                for (auto w : adj[v]) sum += x[w];
                y[v] = sum;
            }
            normalise(y);
            for (auto v : reach) change = std::max(change, std::abs(y[v] - x[v]));
            x.swap(y);
            if (change < 1e-7) break;
        }
        std::vector<std::uint16_t> spectral = reach;
        std::vector<std::uint32_t> rank(n + 1, 0);
        for (std::uint32_t i = 0; i < reach.size(); ++i) rank[reach[i]] = i;
        std::stable_sort(spectral.begin(), spectral.end(),
                         [&](std::uint16_t a, std::uint16_t b) { return x[a] < x[b]; });
        std::vector<std::uint16_t> reversed(spectral.rbegin(), spectral.rend());
        candidates.push_back(std::move(spectral));
        candidates.push_back(std::move(reversed));
    }

    // The numbering the user gave often follows the network's shape: try it as well.
    std::vector<std::uint16_t> numbered;
    for (std::size_t x = 1; x <= n; ++x)
        if (!adj[x].empty()) numbered.push_back(std::uint16_t(x));
    candidates.push_back(std::move(numbered));

    std::vector<Edge> bestSeq = edges;
    std::pair<std::size_t, std::size_t> bestCost = FrontierProfile(edges, n, s, t);
    for (const auto& order : candidates) {
        auto seq = ByVertexOrder(edges, order, n);
        const auto cost = FrontierProfile(seq, n, s, t);
        if (cost < bestCost) {
            bestCost = cost;
            bestSeq = std::move(seq);
        }
    }
    stats.frontier = std::max(stats.frontier, bestCost.first);
    return bestSeq;
}

// ---------------------------------------------------------------------------------------------
// The zero-suppressed diagram: nodes, unique table, operation cache

class Zdd {
public:
    struct Node {
        std::uint32_t var, lo, hi;
    };

    explicit Zdd(Budget& budget) : budget_(budget) {
        Reserve(nodes_, 64, budget_);
        nodes_.push_back({TerminalVar, Bottom, Bottom});
        nodes_.push_back({TerminalVar, Top, Top});
        Resize(table_, 128);
        Resize(cache_, 256);
    }

    const Node& operator[](std::uint32_t f) const { return nodes_[f]; }
    std::uint32_t Var(std::uint32_t f) const { return nodes_[f].var; }
    std::size_t size() const { return nodes_.size(); }

    std::uint32_t Make(std::uint32_t var, std::uint32_t lo, std::uint32_t hi) {
        if (hi == Bottom) return lo;
        std::size_t mask = table_.size() - 1;
        std::size_t i = Hash3(var, lo, hi) & mask;
        while (table_[i] != 0) {
            const Node& nd = nodes_[table_[i]];
            if (nd.var == var && nd.lo == lo && nd.hi == hi) return table_[i];
            i = (i + 1) & mask;
        }
        if (nodes_.size() >= UINT32_MAX - 1) throw MemoryLimitExceeded(budget_.limit());
        Reserve(nodes_, nodes_.size() + 1, budget_);
        const auto id = std::uint32_t(nodes_.size());
        nodes_.push_back({var, lo, hi});
        table_[i] = id;
        if (nodes_.size() * 2 > table_.size()) Rehash();
        // The operation cache only speeds things up: it stops growing when the budget is short.
        if (nodes_.size() > cache_.size() && cache_.size() < (std::size_t(1) << 24) &&
            budget_.Fits(cache_.size() * 2 * sizeof(Entry)))
            Resize(cache_, cache_.size() * 2);
        return id;
    }

    // F or G.
    std::uint32_t Union(std::uint32_t f, std::uint32_t g) {
        if (f == Bottom) return g;
        if (g == Bottom || f == g) return f;
        if (f > g) std::swap(f, g);
        if (auto hit = Lookup(OpUnion, f, g)) return *hit;
        budget_.Poll();
        const Node a = nodes_[f], b = nodes_[g];
        std::uint32_t r;
        if (a.var < b.var)
            r = Make(a.var, Union(a.lo, g), a.hi);
        else if (b.var < a.var)
            r = Make(b.var, Union(f, b.lo), b.hi);
        else
            r = Make(a.var, Union(a.lo, b.lo), Union(a.hi, b.hi));
        Store(OpUnion, f, g, r);
        return r;
    }

    // The sets of F that contain no set of G.
    std::uint32_t NonSup(std::uint32_t f, std::uint32_t g) {
        if (g == Bottom || f == Bottom) return f;
        if (g == Top || f == g) return Bottom;
        if (auto hit = Lookup(OpNonSup, f, g)) return *hit;
        budget_.Poll();
        const Node a = nodes_[f], b = nodes_[g];
        std::uint32_t r;
        if (a.var < b.var)
            r = Make(a.var, NonSup(a.lo, g), NonSup(a.hi, g));
        else if (b.var < a.var)
            r = NonSup(f, b.lo);
        else
            r = Make(a.var, NonSup(a.lo, b.lo), NonSup(NonSup(a.hi, b.lo), b.hi));
        Store(OpNonSup, f, g, r);
        return r;
    }

private:
    enum : std::uint32_t { OpUnion = 1, OpNonSup = 2 };
    struct Entry {
        std::uint32_t op = 0, f = 0, g = 0, r = 0;
    };

    static std::uint64_t Hash3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
        std::uint64_t h =
            a * 0x9E3779B97F4A7C15ull ^ (b + 0xBF58476D1CE4E5B9ull) * 0x94D049BB133111EBull;
        h ^= (c + 0x632BE59BD9B4E019ull) * 0xD6E8FEB86659FD93ull;
        return h ^ (h >> 29);
    }

    template <typename T> void Resize(std::vector<T>& v, std::size_t count) {
        budget_.Charge(count * sizeof(T));
        Free(v, budget_);
        v.assign(count, T{});
    }

    void Rehash() {
        Resize(table_, table_.size() * 2);
        const std::size_t mask = table_.size() - 1;
        for (std::uint32_t id = 2; id < nodes_.size(); ++id) {
            const Node& nd = nodes_[id];
            std::size_t i = Hash3(nd.var, nd.lo, nd.hi) & mask;
            while (table_[i] != 0) i = (i + 1) & mask;
            table_[i] = id;
        }
    }

    std::optional<std::uint32_t> Lookup(std::uint32_t op, std::uint32_t f, std::uint32_t g) const {
        const Entry& e = cache_[Hash3(op, f, g) & (cache_.size() - 1)];
        if (e.op == op && e.f == f && e.g == g) return e.r;
        return std::nullopt;
    }
    void Store(std::uint32_t op, std::uint32_t f, std::uint32_t g, std::uint32_t r) {
        cache_[Hash3(op, f, g) & (cache_.size() - 1)] = {op, f, g, r};
    }

    Budget& budget_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> table_; // node ids, 0 = empty
    std::vector<Entry> cache_;
};

// ---------------------------------------------------------------------------------------------
// Frontier-based construction of the bounded path diagrams

class PathBuilder {
public:
    PathBuilder(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s, std::uint16_t t,
                std::uint16_t hi, Budget& budget, FactoringStats& stats)
        : seq_(seq), n_(n), s_(s), t_(t), hi_(hi), budget_(budget), stats_(stats) {}

    // Root node for every budget lo..hi (Bottom where no path fits).
    std::vector<std::uint32_t> Build(std::uint16_t lo, Zdd& zdd) {
        const std::size_t m = seq_.size();
        std::vector<std::uint32_t> roots(std::size_t(hi_ - lo) + 1, Bottom);
        if (m == 0) return roots;
        Plan();

        // Per level: the children of each state (0 Bottom, 1 Top, k + 2 state k of the next level).
        std::vector<std::vector<std::uint32_t>> loRef(m), hiRef(m);
        std::vector<std::uint32_t> rootState(roots.size(), 0);

        slotVertex_.assign(width_, 0);
        slotVertex_[0] = s_;
        slotVertex_[1] = t_;

        // Level 0 states: one per distinct clamped budget.
        BeginLevel();
        EnterLevel(0);
        Distances(0);
        for (std::uint32_t w = lo; w <= hi_; ++w) {
            std::vector<std::uint16_t> st(stride_, Untouched);
            st[0] = std::uint16_t(std::min<std::size_t>(w, m));
            rootState[w - lo] = Admit(st) ? Insert(st) + 2 : 0;
        }
        cur_.swap(next_);
        curCount_ = nextCount_;

        std::vector<std::uint16_t> st(stride_);
        for (std::uint32_t i = 0; i < m; ++i) {
            budget_.PollNow();
            // Leaving after this level: vertices whose last edge it is.
            leaving_.clear();
            for (auto x : {seq_[i].u, seq_[i].v})
                if (last_[x] == i && x != s_ && x != t_) leaving_.push_back(slotOf_[x]);
            for (auto k : leaving_) slotVertex_[k] = 0;
            BeginLevel();
            Distances(i + 1);
            const std::uint16_t a = slotOf_[seq_[i].u], b = slotOf_[seq_[i].v];
            Reserve(loRef[i], curCount_, budget_);
            Reserve(hiRef[i], curCount_, budget_);
            for (std::size_t k = 0; k < curCount_; ++k) {
                budget_.Poll();
                const std::uint16_t* state = cur_.data() + k * stride_;
                std::copy(state, state + stride_, st.begin());
                loRef[i].push_back(Step(st, i, a, b, false));
                std::copy(state, state + stride_, st.begin());
                hiRef[i].push_back(Step(st, i, a, b, true));
            }
            stats_.states += curCount_;
            for (auto k : leaving_) free_.push_back(k);
            cur_.swap(next_);
            curCount_ = nextCount_;
            if (i + 1 < m) EnterLevel(i + 1);
        }
        Free(cur_, budget_);
        Free(next_, budget_);
        Free(hash_, budget_);

        // Bottom-up reduction into the diagram.
        std::vector<std::uint32_t> below, here;
        for (std::size_t i = m; i-- > 0;) {
            budget_.PollNow();
            Reserve(here, loRef[i].size(), budget_);
            here.clear();
            auto node = [&](std::uint32_t ref) { return ref < 2 ? ref : below[ref - 2]; };
            for (std::size_t k = 0; k < loRef[i].size(); ++k)
                here.push_back(zdd.Make(std::uint32_t(i), node(loRef[i][k]), node(hiRef[i][k])));
            Free(loRef[i], budget_);
            Free(hiRef[i], budget_);
            below.swap(here);
        }
        for (std::size_t w = 0; w < roots.size(); ++w)
            roots[w] = rootState[w] < 2 ? rootState[w] : below[rootState[w] - 2];
        Free(below, budget_);
        Free(here, budget_);
        return roots;
    }

private:
    static constexpr std::uint16_t Untouched = 0xFFFF, Interior = 0xFFFE;
    static constexpr std::uint16_t Far = 0xFFFF;
    static constexpr std::uint32_t Reject = 0, Done = 1;

    // Slots: s and t keep slots 0 and 1; every other vertex takes a free slot at its first
    // edge and gives it back after its last.
    void Plan() {
        const std::size_t m = seq_.size();
        first_.assign(n_ + 1, UINT32_MAX);
        last_.assign(n_ + 1, 0);
        for (std::uint32_t i = 0; i < m; ++i)
            for (auto x : {seq_[i].u, seq_[i].v}) {
                first_[x] = std::min(first_[x], i);
                last_[x] = i;
            }
        slotOf_.assign(n_ + 1, 0);
        slotOf_[s_] = 0;
        slotOf_[t_] = 1;
        // A dry run of the slot assignment gives the width.
        std::vector<std::uint16_t> freeSlots;
        std::uint16_t used = 2;
        for (std::uint32_t i = 0; i < m; ++i) {
            for (auto x : {seq_[i].u, seq_[i].v})
                if (first_[x] == i && x != s_ && x != t_) {
                    if (!freeSlots.empty()) {
                        freeSlots.pop_back();
                    } else {
                        ++used;
                    }
                }
            for (auto x : {seq_[i].u, seq_[i].v})
                if (last_[x] == i && x != s_ && x != t_) freeSlots.push_back(0);
        }
        if (used >= Interior) throw MemoryLimitExceeded(budget_.limit());
        width_ = used;
        stride_ = width_ + 1;
        stats_.frontier = std::max<std::size_t>(stats_.frontier, width_);

        // Adjacency with edge levels, for the distance bounds.
        adj_.assign(n_ + 1, {});
        for (std::uint32_t i = 0; i < m; ++i) {
            adj_[seq_[i].u].push_back({seq_[i].v, i});
            adj_[seq_[i].v].push_back({seq_[i].u, i});
        }
        const double cost = double(m) * double(width_) * double(n_ + m);
        exactDistances_ = cost <= 3e8;
        if (!exactDistances_)
            for (std::uint32_t i = 0; i < m; ++i)
                edgeLevel_[std::uint32_t(std::min(seq_[i].u, seq_[i].v)) << 16 |
                           std::max(seq_[i].u, seq_[i].v)] = i;
        budget_.Charge(std::size_t(width_) * width_ * sizeof(std::uint16_t));
        dist_.assign(std::size_t(width_) * width_, Far);
        mark_.assign(n_ + 1, 0);
        depth_.assign(n_ + 1, 0);
    }

    void EnterLevel(std::uint32_t i) {
        for (auto x : {seq_[i].u, seq_[i].v})
            if (first_[x] == i && x != s_ && x != t_) {
                std::uint16_t k;
                if (!free_.empty()) {
                    k = free_.back();
                    free_.pop_back();
                } else {
                    k = nextSlot_++;
                }
                slotOf_[x] = k;
                slotVertex_[k] = x;
            }
    }

    // Distances between the frontier vertices using only the edges of level `from` on.
    void Distances(std::uint32_t from) {
        from_ = from;
        if (!exactDistances_) return;
        std::fill(dist_.begin(), dist_.end(), Far);
        std::vector<std::uint16_t> queue;
        for (std::uint16_t a = 0; a < width_; ++a) {
            const std::uint16_t x = slotVertex_[a];
            if (x == 0) continue;
            ++stamp_;
            queue.assign(1, x);
            mark_[x] = stamp_;
            depth_[x] = 0;
            for (std::size_t head = 0; head < queue.size(); ++head) {
                const std::uint16_t y = queue[head];
                if (depth_[y] >= hi_) break;
                for (auto [z, level] : adj_[y])
                    if (level >= from && mark_[z] != stamp_) {
                        mark_[z] = stamp_;
                        depth_[z] = std::uint16_t(depth_[y] + 1);
                        queue.push_back(z);
                    }
            }
            for (std::uint16_t b = 0; b < width_; ++b) {
                const std::uint16_t y = slotVertex_[b];
                if (y != 0 && mark_[y] == stamp_) dist_[std::size_t(a) * width_ + b] = depth_[y];
            }
        }
    }

    std::uint16_t Distance(std::uint16_t a, std::uint16_t b) const {
        if (exactDistances_) return dist_[std::size_t(a) * width_ + b];
        const std::uint16_t x = slotVertex_[a], y = slotVertex_[b];
        auto found = edgeLevel_.find(std::uint32_t(std::min(x, y)) << 16 | std::max(x, y));
        return found != edgeLevel_.end() && found->second >= from_ ? 1 : 2;
    }

    static int Degree(std::uint16_t code) {
        return code == Untouched ? 0 : code == Interior ? 2 : 1;
    }

    // Whether a state (after the leaving vertices are gone) can still finish within its budget:
    // every open end needs new edges to another open end (not its own piece's other end), so
    // half the sum of their nearest distances bounds the edges still to come.
    bool Admit(const std::vector<std::uint16_t>& st) {
        auto& open = open_;
        open.clear();
        for (std::uint16_t k = 0; k < width_; ++k) {
            const std::uint16_t code = st[1 + k];
            if (k < 2 ? code == Untouched : Degree(code) == 1) open.push_back(k);
        }
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < open.size(); ++i) {
            const std::uint16_t x = open[i], partner = st[1 + x];
            std::uint16_t best = Far;
            for (std::size_t j = 0; j < open.size(); ++j)
                if (j != i && open[j] != partner) best = std::min(best, Distance(x, open[j]));
            // The piece's gap alone needs `best` new edges.
            if (best > st[0]) return false;
            sum += best;
        }
        return (sum + 1) / 2 <= st[0];
    }

    // Index of the state in the next level's table, added if new.
    std::uint32_t Insert(const std::vector<std::uint16_t>& st) {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (auto w : st) h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 32;
        std::size_t mask = hash_.size() - 1;
        std::size_t i = h & mask;
        while (hash_[i] != 0) {
            const std::uint16_t* other = next_.data() + std::size_t(hash_[i] - 1) * stride_;
            if (std::equal(st.begin(), st.end(), other)) return hash_[i] - 1;
            i = (i + 1) & mask;
        }
        const auto index = std::uint32_t(nextCount_);
        if (index >= UINT32_MAX - 4) throw MemoryLimitExceeded(budget_.limit());
        Reserve(next_, (nextCount_ + 1) * stride_, budget_);
        next_.insert(next_.end(), st.begin(), st.end());
        ++nextCount_;
        hash_[i] = index + 1;
        if (nextCount_ * 2 > hash_.size()) {
            std::vector<std::uint32_t> bigger;
            budget_.Charge(hash_.size() * 2 * sizeof(std::uint32_t));
            bigger.assign(hash_.size() * 2, 0);
            mask = bigger.size() - 1;
            for (std::uint32_t k = 0; k < nextCount_; ++k) {
                std::uint64_t g = 0xCBF29CE484222325ull;
                for (std::size_t w = 0; w < stride_; ++w)
                    g = (g ^ next_[std::size_t(k) * stride_ + w]) * 0x100000001B3ull;
                g ^= g >> 32;
                std::size_t j = g & mask;
                while (bigger[j] != 0) j = (j + 1) & mask;
                bigger[j] = k + 1;
            }
            Free(hash_, budget_);
            hash_.swap(bigger);
        }
        return index;
    }

    void BeginLevel() {
        next_.clear();
        nextCount_ = 0;
        if (hash_.size() != 64) {
            Free(hash_, budget_);
            budget_.Charge(64 * sizeof(std::uint32_t));
            hash_.assign(64, 0);
        } else {
            std::fill(hash_.begin(), hash_.end(), 0);
        }
    }

    // The child of a state at level i when the edge (slots a, b) is left out or used.
    std::uint32_t Step(std::vector<std::uint16_t>& st, std::uint32_t i, std::uint16_t a,
                       std::uint16_t b, bool use) {
        std::uint16_t* mate = st.data() + 1;
        if (use) {
            if (st[0] == 0) return Reject;
            const int da = Degree(mate[a]), db = Degree(mate[b]);
            if ((a < 2 && da > 0) || (b < 2 && db > 0) || da == 2 || db == 2) return Reject;
            if (da == 1 && mate[a] == b) return Reject; // would close a cycle
            const std::uint16_t ea = da == 0 ? a : mate[a], eb = db == 0 ? b : mate[b];
            if (da == 1) mate[a] = Interior;
            if (db == 1) mate[b] = Interior;
            mate[ea] = eb;
            mate[eb] = ea;
            --st[0];
            if ((ea == 0 && eb == 1) || (ea == 1 && eb == 0)) {
                for (std::uint16_t k = 2; k < width_; ++k)
                    if (Degree(mate[k]) == 1) return Reject; // a stray piece
                return Done;
            }
        }
        for (auto k : leaving_) {
            if (Degree(mate[k]) == 1) return Reject; // a dead end
            mate[k] = Untouched;
        }
        if ((last_[s_] <= i && mate[0] == Untouched) || (last_[t_] <= i && mate[1] == Untouched))
            return Reject;
        if (i + 1 == seq_.size()) return Reject;
        st[0] = std::uint16_t(std::min<std::size_t>(st[0], seq_.size() - i - 1));
        if (!Admit(st)) return Reject;
        return Insert(st) + 2;
    }

    const std::vector<Edge>& seq_;
    std::size_t n_;
    std::uint16_t s_, t_, hi_;
    Budget& budget_;
    FactoringStats& stats_;

    std::vector<std::uint32_t> first_, last_;
    std::vector<std::uint16_t> slotOf_, slotVertex_, free_, leaving_, open_;
    std::uint16_t width_ = 2, nextSlot_ = 2;
    std::size_t stride_ = 3;

    std::vector<std::vector<std::pair<std::uint16_t, std::uint32_t>>> adj_;
    bool exactDistances_ = true;
    std::unordered_map<std::uint32_t, std::uint32_t> edgeLevel_;
    std::vector<std::uint16_t> dist_;
    std::vector<std::uint32_t> mark_;
    std::vector<std::uint16_t> depth_;
    std::uint32_t stamp_ = 0, from_ = 0;

    std::vector<std::uint16_t> cur_, next_;
    std::size_t curCount_ = 0, nextCount_ = 0;
    std::vector<std::uint32_t> hash_;
};

// ---------------------------------------------------------------------------------------------
// Probability of the upward closure

class Closure {
public:
    Closure(Zdd& zdd, const std::vector<Edge>& seq, Budget& budget, FactoringStats& stats)
        : zdd_(zdd), seq_(seq), budget_(budget), stats_(stats) {
        for (const Edge& e : seq) hasCertain_ = hasCertain_ || e.p == 1.0;
    }

    // The family with the edges of reliability 0 and 1 applied and only minimal sets kept.
    std::uint32_t Settle(std::uint32_t f) {
        const std::uint32_t r = Restrict(f);
        return hasCertain_ ? Minimal(r) : r;
    }

    // Largest set size of f (0 for Top; f is not Bottom).
    std::uint16_t Longest(std::uint32_t f) {
        if (f < 2) return 0;
        Grow(longest_, std::uint16_t(UINT16_MAX));
        if (longest_[f] != UINT16_MAX) return longest_[f];
        const Zdd::Node nd = zdd_[f];
        std::uint16_t r = std::uint16_t(Longest(nd.hi) + 1);
        if (nd.lo != Bottom) r = std::max(r, Longest(nd.lo));
        longest_[f] = r;
        return r;
    }

    // The edges that lie on some set of f, as fold levels (input order only).
    void FoldOver(std::uint32_t f) {
        fold_.clear();
        std::vector<char> onSet(seq_.size(), 0), seen;
        seen.assign(zdd_.size(), 0);
        std::vector<std::uint32_t> stack{f};
        while (!stack.empty()) {
            const std::uint32_t g = stack.back();
            stack.pop_back();
            if (g < 2 || seen[g]) continue;
            seen[g] = 1;
            onSet[zdd_.Var(g)] = 1;
            stack.push_back(zdd_[g].lo);
            stack.push_back(zdd_[g].hi);
        }
        for (std::uint32_t u = 0; u < seq_.size(); ++u)
            if (onSet[u] && seq_[u].p != 0.0 && seq_[u].p != 1.0) fold_.push_back(u);
        ++epoch_;
    }

    // Probability that some set of the settled family f has all its edges working, with the
    // fold levels before f's first edge applied.
    double Value(std::uint32_t f) {
        if (f < 2) return f == Top ? 1.0 : 0.0;
        return Fold(Probability(f), 0, zdd_.Var(f));
    }

    // Number of assignments of the levels from..end with k working edges that make some set of
    // the settled family g work, for k = 0..end - from.
    std::vector<mpz_class> Counts(std::uint32_t g, std::uint32_t from) {
        const std::size_t levels = seq_.size() - from;
        if (g == Bottom) return std::vector<mpz_class>(levels + 1);
        if (g == Top) return BinomialRow(levels);
        // Levels skipped between from and g's edge are free: multiply by (1 + x) for each.
        // The row below comes first, so that no level holds its row while deeper ones recurse.
        const std::vector<mpz_class>& below = CountsAt(g);
        std::vector<mpz_class> out(levels + 1);
        std::copy(below.begin(), below.end(), out.begin());
        for (std::uint32_t skipped = from; skipped < zdd_.Var(g); ++skipped)
            for (std::size_t k = levels; k > 0; --k) out[k] += out[k - 1];
        return out;
    }

private:
    const std::vector<mpz_class>& CountsAt(std::uint32_t f) {
        if (auto found = counts_.find(f); found != counts_.end()) return found->second;
        budget_.Poll();
        const Zdd::Node nd = zdd_[f];
        const std::uint32_t works = zdd_.Union(nd.hi, zdd_.NonSup(nd.lo, nd.hi));
        const std::vector<mpz_class> a = Counts(works, nd.var + 1);
        // `a` is held while the other branch recurses, at every level of a deep diagram.
        struct Held {
            Budget& budget;
            std::size_t bytes;
            ~Held() { budget.Release(bytes); }
        };
        std::size_t heldBytes = 0;
        for (const auto& c : a) heldBytes += sizeof(mpz_class) + mpz_size(c.get_mpz_t()) * 8;
        budget_.Charge(heldBytes);
        const Held held{budget_, heldBytes};
        std::vector<mpz_class> out = Counts(nd.lo, nd.var + 1);
        out.emplace_back(0);
        for (std::size_t k = 1; k < out.size(); ++k) out[k] += a[k - 1];
        std::size_t bytes = 64;
        for (const auto& c : out) bytes += sizeof(mpz_class) + mpz_size(c.get_mpz_t()) * 8;
        budget_.Charge(bytes);
        return counts_.emplace(f, std::move(out)).first->second;
    }

    template <typename T> void Grow(std::vector<T>& v, T fill) {
        if (v.size() >= zdd_.size()) return;
        Reserve(v, zdd_.size(), budget_);
        v.resize(zdd_.size(), fill);
    }

    std::uint32_t Restrict(std::uint32_t f) {
        if (f < 2) return f;
        Grow(restricted_, std::uint32_t(UINT32_MAX));
        if (restricted_[f] != UINT32_MAX) return restricted_[f];
        budget_.Poll();
        const Zdd::Node nd = zdd_[f];
        const std::uint32_t lo = Restrict(nd.lo), hi = Restrict(nd.hi);
        const double p = seq_[nd.var].p;
        const std::uint32_t r = p == 0.0   ? lo
                                : p == 1.0 ? zdd_.Union(lo, hi)
                                           : zdd_.Make(nd.var, lo, hi);
        Grow(restricted_, std::uint32_t(UINT32_MAX));
        restricted_[f] = r;
        return r;
    }

    std::uint32_t Minimal(std::uint32_t f) {
        if (f < 2) return f;
        Grow(minimal_, std::uint32_t(UINT32_MAX));
        if (minimal_[f] != UINT32_MAX) return minimal_[f];
        budget_.Poll();
        const Zdd::Node nd = zdd_[f];
        const std::uint32_t lo = Minimal(nd.lo);
        const std::uint32_t r = zdd_.Make(nd.var, lo, zdd_.NonSup(Minimal(nd.hi), lo));
        Grow(minimal_, std::uint32_t(UINT32_MAX));
        minimal_[f] = r;
        return r;
    }

    double Fold(double value, std::uint32_t from, std::uint32_t to) {
        auto first = std::lower_bound(fold_.begin(), fold_.end(), from);
        auto last = std::lower_bound(first, fold_.end(), to);
        for (auto u = last; u != first;) {
            --u;
            value = SplitValue(value, value, seq_[*u].p);
            ++stats_.splits;
        }
        return value;
    }

    double Branch(std::uint32_t g, std::uint32_t var) {
        if (g < 2) return g == Top ? 1.0 : 0.0;
        return Fold(Probability(g), var + 1, zdd_.Var(g));
    }

    // f is settled: its sets are minimal and every edge on them is uncertain. Working, the
    // edge leaves every set that holds it (the high child joins the low one, whose sets that
    // contain one of them go); failing, those sets go.
    double Probability(std::uint32_t f) {
        Grow(memoEpoch_, std::uint32_t(0));
        if (memoEpoch_[f] == epoch_) return memo_[f];
        budget_.Poll();
        const Zdd::Node nd = zdd_[f];
        const std::uint32_t works = zdd_.Union(nd.hi, zdd_.NonSup(nd.lo, nd.hi));
        const double a = Branch(works, nd.var);
        const double b = Branch(nd.lo, nd.var);
        const double r = SplitValue(a, b, seq_[nd.var].p);
        ++stats_.splits;
        Grow(memoEpoch_, std::uint32_t(0));
        Grow(memo_, 0.0);
        memoEpoch_[f] = epoch_;
        memo_[f] = r;
        return r;
    }

    Zdd& zdd_;
    const std::vector<Edge>& seq_;
    Budget& budget_;
    FactoringStats& stats_;
    bool hasCertain_ = false;
    std::vector<std::uint32_t> restricted_, minimal_;
    std::vector<std::uint16_t> longest_;
    std::vector<std::uint32_t> fold_; // levels folded in where the diagram skips them
    std::vector<std::uint32_t> memoEpoch_;
    std::vector<double> memo_;
    std::uint32_t epoch_ = 1;
    std::unordered_map<std::uint32_t, std::vector<mpz_class>> counts_;
};

} // namespace

BudgetValues DiagramReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                           std::uint16_t hi, const FactoringOptions& options,
                           FactoringStats& stats) {
    BudgetValues out;
    out.lo = lo;
    const std::size_t n = G.KAO.size() - 1;

    // The order is chosen for the edges that matter at the largest budget, so a different
    // largest budget may round differently in the last bit (the input order never does).
    std::vector<Edge> edges = NearEdges(G, s, t, hi);
    // A handful of edges is done before an order could pay for itself.
    if (options.edgeOrder == EdgeOrder::Auto && edges.size() > 12)
        edges = AutoOrder(edges, n, s, t, stats);
    if (edges.empty()) {
        out.values.assign(1, 0.0);
        return out;
    }
    // A path has at most as many edges as there are: larger budgets share one value, and the
    // diagram is built for the budgets first..top only.
    const std::size_t m = edges.size();
    const auto first = std::uint16_t(std::min<std::size_t>(lo, m));
    const auto top = std::uint16_t(std::min<std::size_t>(hi, m));

    Budget budget(options);
    const std::vector<Edge>& seq = edges;

    auto run = [&] {
        Zdd zdd(budget);
        std::vector<std::uint32_t> roots; // budget first + i
        {
            PathBuilder builder(seq, n, s, t, top, budget, stats);
            roots = builder.Build(first, zdd);
        }
        stats.nodes += zdd.size() - 2;
        Closure closure(zdd, seq, budget, stats);
        if (roots.back() != Bottom) out.longest = closure.Longest(roots.back());
        std::uint32_t previous = Bottom;
        double value = 0.0;
        // Budgets from the longest path length on share one value.
        const std::uint32_t last = std::max<std::uint32_t>(
            lo, std::min<std::uint32_t>(hi, std::max<std::uint32_t>(out.longest, first)));
        for (std::uint32_t w = lo; w <= last; ++w) {
            const std::uint32_t root = roots[std::min<std::uint32_t>(w, top) - first];
            if (root != previous && root != Bottom) {
                previous = root;
                if (options.edgeOrder == EdgeOrder::Input) closure.FoldOver(root);
                value = closure.Value(closure.Settle(root));
            }
            out.values.push_back(root == Bottom ? 0.0 : value);
        }
    };
    // Each operation recurses once per edge level.
    if (seq.size() > 1500)
        RunWithStack((std::size_t(64) << 20) + seq.size() * 4096, run);
    else
        run();
    stats.peakBytes = std::max(stats.peakBytes, budget.peak());
    ++stats.diagramBlocks;
    return out;
}

double Polynomial::Value(double p) const {
    constexpr int Bits = 256;
    const mpf_class x(p, Bits), y(1 - mpf_class(p, Bits), Bits);
    mpf_class total(0, Bits);
    for (std::size_t k = 0; k < counts.size(); ++k) {
        mpf_class term(mpz_class(counts[k]), Bits);
        mpf_class power(1, Bits);
        mpf_pow_ui(power.get_mpf_t(), x.get_mpf_t(), k);
        term *= power;
        mpf_pow_ui(power.get_mpf_t(), y.get_mpf_t(), edges - k);
        term *= power;
        total += term;
    }
    return total.get_d();
}

Polynomial ReliabilityPolynomial(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                                 const FactoringOptions& options) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    Polynomial out;
    out.edges = G.FO.size() / 2;
    std::vector<mpz_class> counts(out.edges + 1, 0);
    const std::size_t n = G.KAO.size() - 1;
    auto finish = [&] {
        for (const auto& c : counts) out.counts.push_back(c.get_str());
        return out;
    };
    if (s < 1 || s > n || t < 1 || t > n) return finish();

    // Every edge counts as uncertain: the counts belong to the graph, not to its reliabilities.
    std::vector<Edge> edges = NearEdges(G, s, t, D);
    for (Edge& e : edges) e.p = 0.5;
    FactoringStats stats;
    if (options.edgeOrder == EdgeOrder::Auto && edges.size() > 12)
        edges = AutoOrder(edges, n, s, t, stats);

    Budget budget(options);
    auto run = [&] {
        std::vector<mpz_class> relevant;
        if (s == t) {
            relevant = BinomialRow(edges.size());
        } else if (edges.empty()) {
            relevant.assign(1, 0);
        } else {
            Zdd zdd(budget);
            const auto top = std::uint16_t(std::min<std::size_t>(D, edges.size()));
            std::uint32_t root;
            {
                PathBuilder builder(edges, n, s, t, top, budget, stats);
                root = builder.Build(top, zdd).back();
            }
            Closure closure(zdd, edges, budget, stats);
            relevant = closure.Counts(closure.Settle(root), 0);
        }
        // The edges that can lie on no path within D work or fail freely.
        const std::vector<mpz_class> freeRow = BinomialRow(out.edges - edges.size());
        for (std::size_t k = 0; k < relevant.size(); ++k)
            for (std::size_t j = 0; j < freeRow.size(); ++j)
                counts[k + j] += relevant[k] * freeRow[j];
    };
    if (edges.size() > 1500)
        RunWithStack((std::size_t(64) << 20) + edges.size() * 4096, run);
    else
        run();
    return finish();
}

} // namespace rel
