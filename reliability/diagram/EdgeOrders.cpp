#include "reliability/diagram/EdgeOrders.h"

#include "graph/GraphOperations.h"
#include "reliability/Contract.h"
#include "reliability/PathEnumeration.h"
#include "reliability/Threads.h"
#include "reliability/diagram/PathBuilder.h"
#include "reliability/diagram/Zdd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace rel::diagram {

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
            if (v > u && seen.insert(std::uint32_t(u) << 16 | v).second) {
                const std::uint32_t at = EdgePosition(G, std::uint16_t(u), v);
                edges.push_back({std::uint16_t(u), v, G.P[at], FailureOf(G, at)});
            }
        }
    return edges;
}

std::size_t LinkTotal(const Graph& G, const std::vector<std::uint32_t>& links) {
    if (links.empty()) return G.FO.size() / 2;
    if (links.size() != G.FO.size())
        throw std::invalid_argument("the link counts must be one per FO entry");
    std::size_t total = 0;
    for (std::size_t u = 1; u < G.KAO.size(); ++u)
        for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j) {
            const std::uint32_t back = EdgePosition(G, G.FO[j], std::uint16_t(u));
            if (links[j] == 0 || back == UINT32_MAX || links[back] != links[j])
                throw std::invalid_argument(
                    "every edge stands for one link or more, the same from both ends");
            if (G.FO[j] > u) total += links[j];
        }
    if (total > MaxFOEntries / 2)
        throw std::invalid_argument("the edges stand for " + std::to_string(total) +
                                    " links; the polynomial counts at most " +
                                    std::to_string(MaxFOEntries / 2));
    return total;
}

void AssignLinks(std::vector<Edge>& seq, const Graph& G, const std::vector<std::uint32_t>& links) {
    for (Edge& e : seq) e.links = links.empty() ? 1 : links[EdgePosition(G, e.u, e.v)];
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

namespace {

// The widest frontier and its sum over `levels` levels, where each vertex v that is not a terminal
// is on it from level first[v] until last[v] (never where first[v] is UINT32_MAX) and `always`
// terminals are at every level. delta: room for levels + 1 counts, overwritten.
std::pair<std::size_t, std::size_t> SpanProfile(const std::vector<std::uint32_t>& first,
                                                const std::vector<std::uint32_t>& last,
                                                const std::vector<char>& terminal,
                                                std::size_t always, std::size_t levels,
                                                std::vector<std::int32_t>& delta) {
    std::fill(delta.begin(), delta.begin() + std::ptrdiff_t(levels + 1), 0);
    for (std::size_t v = 0; v < first.size(); ++v)
        if (!terminal[v] && first[v] != UINT32_MAX) {
            ++delta[first[v]];
            --delta[last[v]];
        }
    std::size_t widest = always, sum = 0;
    auto width = std::int64_t(always);
    for (std::size_t i = 0; i < levels; ++i) {
        width += delta[i];
        widest = std::max(widest, std::size_t(width));
        sum += std::size_t(width);
    }
    return {widest, sum};
}

} // namespace

// Frontier profile of an edge sequence: the widest frontier (every terminal always counts) and
// the sum over the levels, the cost measure of an order.
std::pair<std::size_t, std::size_t> FrontierProfile(const std::vector<Edge>& seq, std::size_t n,
                                                    const std::vector<std::uint16_t>& terminals) {
    std::vector<std::uint32_t> first(n + 1, UINT32_MAX), last(n + 1, 0);
    for (std::uint32_t i = 0; i < seq.size(); ++i)
        for (auto x : {seq[i].u, seq[i].v}) {
            first[x] = std::min(first[x], i);
            last[x] = i;
        }
    std::vector<char> terminal(n + 1, 0);
    std::size_t always = 0;
    for (std::uint16_t x : terminals)
        if (!terminal[x]) {
            terminal[x] = 1;
            ++always;
        }
    std::vector<std::int32_t> delta(seq.size() + 1);
    return SpanProfile(first, last, terminal, always, seq.size(), delta);
}

std::pair<std::size_t, std::size_t> FrontierProfile(const std::vector<Edge>& seq, std::size_t n,
                                                    std::uint16_t s, std::uint16_t t) {
    return FrontierProfile(seq, n, std::vector<std::uint16_t>{s, t});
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

namespace {

// Where the greedy order and the spectral orders are worth their cost.
bool GreedySuits(const std::vector<Edge>& edges, std::size_t n) {
    return n <= 3000 && edges.size() > SmallOrderEdges;
}
bool SpectralSuits(const std::vector<Edge>& edges) {
    return edges.size() > SmallOrderEdges && edges.size() <= 200000;
}

// The vertex orders the candidates come from.

// Breadth first from `from`, with `second` placed next (unless it is `from`).
std::vector<std::uint16_t> BreadthFirstOrder(const Neighbours& adj, std::size_t n,
                                             std::uint16_t from, std::uint16_t second) {
    std::vector<std::uint16_t> order{from};
    if (second != from) order.push_back(second);
    std::vector<char> seen(n + 1, 0);
    seen[from] = seen[second] = 1;
    for (std::size_t head = 0; head < order.size(); ++head)
        for (auto y : adj[order[head]])
            if (!seen[y]) {
                seen[y] = 1;
                order.push_back(y);
            }
    return order;
}

// Greedy: s and t first, then among the vertices next to the placed ones the one whose placing
// leaves the fewest vertices with unplaced neighbours; ties to bfs, the breadth-first order from
// s. Empty where it cannot place every vertex of bfs.
std::vector<std::uint16_t> GreedyOrder(const Neighbours& adj, std::size_t n, std::uint16_t s,
                                       std::uint16_t t, const std::vector<std::uint16_t>& bfs) {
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
            if (best == 0 || score < bestScore || (score == bestScore && rank[x] < rank[best])) {
                best = x;
                bestScore = score;
            }
        }
        if (best == 0) break;
        place(best);
    }
    if (order.size() != bfs.size()) order.clear();
    return order;
}

// The spectral order of the vertices of reach: by their entry in the Laplacian's Fiedler vector,
// which runs along the graph's longest stretch, so that the frontier cuts across its narrow side
// (a 5 x 10 grid is swept by columns of 5, whatever its numbering).
std::vector<std::uint16_t> SpectralOrder(const Neighbours& adj, std::size_t n,
                                         const std::vector<std::uint16_t>& reach) {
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
        // y = (shift I - L) x: the largest eigenvalue left after removing the constant vector
        // belongs to the Fiedler vector.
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
    std::stable_sort(spectral.begin(), spectral.end(),
                     [&](std::uint16_t a, std::uint16_t b) { return x[a] < x[b]; });
    return spectral;
}

// The numbering the user gave, which often follows the network's shape.
std::vector<std::uint16_t> NumberedOrder(const Neighbours& adj, std::size_t n) {
    std::vector<std::uint16_t> numbered;
    for (std::size_t x = 1; x <= n; ++x)
        if (!adj[x].empty()) numbered.push_back(std::uint16_t(x));
    return numbered;
}

// The sweep from s to t: bfs by d(s, x) - d(x, t). Each level is a band across the routes (on
// a grid corner to corner, its diagonals), and the vertices within a band that a path can reach
// with the same slack enter the frontier together.
std::vector<std::uint16_t> SweepOrder(const Neighbours& adj, std::size_t n, std::uint16_t s,
                                      std::uint16_t t, const std::vector<std::uint16_t>& bfs) {
    auto distances = [&](std::uint16_t from) {
        std::vector<std::int64_t> d(n + 1, -1);
        std::vector<std::uint16_t> queue{from};
        d[from] = 0;
        for (std::size_t head = 0; head < queue.size(); ++head)
            for (auto y : adj[queue[head]])
                if (d[y] < 0) {
                    d[y] = d[queue[head]] + 1;
                    queue.push_back(y);
                }
        return d;
    };
    const std::vector<std::int64_t> fromS = distances(s), fromT = distances(t);
    std::vector<std::uint16_t> sweep = bfs;
    std::stable_sort(sweep.begin(), sweep.end(), [&](std::uint16_t a, std::uint16_t b) {
        return fromS[a] - fromT[a] < fromS[b] - fromT[b];
    });
    return sweep;
}

// Edge orders ranked for a frontier search: each distinct one once (the first of equal ones), by
// frontier profile with s and t, the earlier among equals.
class RankedOrders {
public:
    RankedOrders(std::size_t n, std::uint16_t s, std::uint16_t t) : n_(n), s_(s), t_(t) {}
    void Add(std::vector<Edge> order) {
        const bool seen = std::any_of(ranked_.begin(), ranked_.end(),
                                      [&](const auto& r) { return SameOrder(r.second, order); });
        if (!seen) ranked_.emplace_back(FrontierProfile(order, n_, s_, t_), std::move(order));
    }
    std::vector<std::vector<Edge>> Best() && {
        std::stable_sort(ranked_.begin(), ranked_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::vector<Edge>> out;
        for (auto& r : ranked_) out.push_back(std::move(r.second));
        return out;
    }

private:
    std::size_t n_;
    std::uint16_t s_, t_;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::vector<Edge>>> ranked_;
};

} // namespace

bool SameOrder(const std::vector<Edge>& a, const std::vector<Edge>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Edge& x, const Edge& y) { return x.u == y.u && x.v == y.v; });
}

std::vector<std::vector<Edge>> CandidateOrders(const std::vector<Edge>& edges, std::size_t n,
                                               std::uint16_t s, std::uint16_t t, Sweep sweepTo) {
    const Neighbours adj = NeighboursOf(edges, n);
    std::vector<std::vector<std::uint16_t>> candidates{BreadthFirstOrder(adj, n, s, t),
                                                       BreadthFirstOrder(adj, n, t, s)};
    const std::vector<std::uint16_t> bfs = candidates[0];
    if (GreedySuits(edges, n))
        if (auto greedy = GreedyOrder(adj, n, s, t, bfs); !greedy.empty())
            candidates.push_back(std::move(greedy));
    if (SpectralSuits(edges)) {
        std::vector<std::uint16_t> spectral = SpectralOrder(adj, n, bfs);
        std::vector<std::uint16_t> reversed(spectral.rbegin(), spectral.rend());
        candidates.push_back(std::move(spectral));
        candidates.push_back(std::move(reversed));
    }
    candidates.push_back(NumberedOrder(adj, n));
    if (sweepTo == Sweep::Include) candidates.push_back(SweepOrder(adj, n, s, t, bfs));

    // The given order first, then each candidate's edges once, by frontier profile.
    RankedOrders ranked(n, s, t);
    ranked.Add(edges);
    for (const auto& order : candidates) ranked.Add(ByVertexOrder(edges, order, n));
    return std::move(ranked).Best();
}

std::vector<Edge> TerminalsOrder(const std::vector<Edge>& edges, std::size_t n,
                                 const std::vector<std::uint16_t>& terminals,
                                 FactoringStats& stats) {
    if (terminals.size() < 2) return edges;
    const Neighbours adj = NeighboursOf(edges, n);
    std::vector<Edge> best = edges;
    std::pair<std::size_t, std::size_t> bestProfile = FrontierProfile(edges, n, terminals);
    auto consider = [&](const std::vector<std::uint16_t>& order) {
        std::vector<Edge> seq = ByVertexOrder(edges, order, n);
        const auto profile = FrontierProfile(seq, n, terminals);
        if (profile < bestProfile) {
            bestProfile = profile;
            best = std::move(seq);
        }
    };
    for (std::uint16_t a : terminals)
        for (std::uint16_t b : terminals) {
            if (a == b) continue;
            const std::vector<std::uint16_t> from = BreadthFirstOrder(adj, n, a, b);
            consider(from);
            if (GreedySuits(edges, n))
                if (auto greedy = GreedyOrder(adj, n, a, b, from); !greedy.empty())
                    consider(greedy);
        }
    // The spectral order breaks the Fiedler vector's near ties by where its iteration starts:
    // from each terminal once (on the grids one of them took a seventh of the splits), the
    // first as CandidateOrders starts it for the first two terminals.
    if (SpectralSuits(edges))
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            std::vector<std::uint16_t> spectral = SpectralOrder(
                adj, n,
                BreadthFirstOrder(adj, n, terminals[i], terminals[(i + 1) % terminals.size()]));
            consider(spectral);
            std::reverse(spectral.begin(), spectral.end());
            consider(spectral);
        }
    consider(NumberedOrder(adj, n));
    REL_ENSURE(
        std::is_permutation(best.begin(), best.end(), edges.begin(), edges.end(),
                            [](const Edge& x, const Edge& y) { return x.u == y.u && x.v == y.v; }),
        "the order holds every edge once");
    stats.frontier = std::max(stats.frontier, bestProfile.first);
    return best;
}

std::vector<Edge> AutoOrder(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s,
                            std::uint16_t t, FactoringStats& stats, Sweep sweep) {
    std::vector<Edge> best = std::move(CandidateOrders(edges, n, s, t, sweep).front());
    stats.frontier = std::max(stats.frontier, FrontierProfile(best, n, s, t).first);
    return best;
}

namespace {

// FrontierProfile of ByVertexOrder(seq, order) for many vertex orders of one sequence, without
// building the sequence: the edges of each vertex to those before it come next in the sequence,
// by the earlier endpoint's place, so a vertex's first and last level follow from the places of
// its neighbours. Vertices are numbered 0 .. k - 1 in the order they first appear in seq.
class FrontierScore {
public:
    FrontierScore(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s, std::uint16_t t)
        : levels_(seq.size()) {
        std::vector<std::uint32_t> local(n + 1, UINT32_MAX);
        for (const Edge& e : seq)
            for (auto x : {e.u, e.v})
                if (local[x] == UINT32_MAX) {
                    local[x] = std::uint32_t(vertices_.size());
                    vertices_.push_back(x);
                }
        adjacent_.resize(vertices_.size());
        for (const Edge& e : seq) {
            adjacent_[local[e.u]].push_back(local[e.v]);
            adjacent_[local[e.v]].push_back(local[e.u]);
        }
        terminal_.assign(vertices_.size(), 0);
        for (auto x : {s, t})
            if (local[x] != UINT32_MAX) terminal_[local[x]] = 1;
        always_ = s == t ? 1 : 2;
        place_.resize(vertices_.size());
        first_.resize(vertices_.size());
        last_.resize(vertices_.size());
        delta_.resize(levels_ + 1);
    }

    // The vertices, in the order they first appear.
    const std::vector<std::uint16_t>& Vertices() const { return vertices_; }

    // The widest frontier and the sum, for an order of the local numbers.
    std::pair<std::size_t, std::size_t> Profile(const std::vector<std::uint32_t>& order) {
        for (std::uint32_t p = 0; p < order.size(); ++p) place_[order[p]] = p;
        std::fill(first_.begin(), first_.end(), UINT32_MAX);
        std::uint32_t level = 0;
        for (std::uint32_t p = 0; p < order.size(); ++p) {
            const std::uint32_t y = order[p];
            earlier_.clear();
            for (std::uint32_t x : adjacent_[y])
                if (place_[x] < p) earlier_.push_back(place_[x]);
            std::sort(earlier_.begin(), earlier_.end());
            for (std::uint32_t q : earlier_) {
                for (std::uint32_t v : {order[q], y}) {
                    if (first_[v] == UINT32_MAX) first_[v] = level;
                    last_[v] = level;
                }
                ++level;
            }
        }
        return SpanProfile(first_, last_, terminal_, always_, levels_, delta_);
    }

private:
    std::size_t levels_, always_ = 2;
    std::vector<std::uint16_t> vertices_;
    std::vector<std::vector<std::uint32_t>> adjacent_;
    std::vector<char> terminal_;
    std::vector<std::uint32_t> place_, first_, last_, earlier_;
    std::vector<std::int32_t> delta_;
};

double SearchScore(std::pair<std::size_t, std::size_t> profile) {
    return 50.0 * double(profile.first) + double(profile.second) / 10.0;
}

} // namespace

std::vector<Edge> SearchedOrder(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                std::uint16_t t, std::uint32_t steps, std::stop_token stop) {
    FrontierScore frontier(seq, n, s, t);
    const std::size_t k = frontier.Vertices().size();
    if (k < 3 || steps == 0) return seq;
    // xorshift64: the same moves on every platform, unlike the standard distributions.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<std::uint32_t> current(k), best, moved;
    for (std::uint32_t i = 0; i < k; ++i) current[i] = i;
    best = current;
    const double start = SearchScore(frontier.Profile(current));
    double now = start, lowest = now;
    for (std::uint32_t step = 0; step < steps; ++step) {
        if (step % 256 == 0 && stop.stop_requested()) return seq;
        const double temperature = 2.0 * std::pow(0.005, double(step) / double(steps));
        const std::size_t from = 1 + next() % (k - 1), to = 1 + next() % (k - 1);
        const double u = double(next() >> 11) * 0x1.0p-53;
        if (from == to) continue;
        moved = current;
        const std::uint32_t x = moved[from];
        moved.erase(moved.begin() + std::ptrdiff_t(from));
        moved.insert(moved.begin() + std::ptrdiff_t(to), x);
        const double value = SearchScore(frontier.Profile(moved));
        if (value <= now || u < std::exp((now - value) / temperature)) {
            std::swap(current, moved);
            now = value;
            if (now < lowest) {
                lowest = now;
                best = current;
            }
        }
    }
    // The search starts from seq's vertex order, whose edges by ByVertexOrder need not be seq.
    if (lowest > SearchScore(FrontierProfile(seq, n, s, t))) return seq;
    std::vector<std::uint16_t> order(k);
    for (std::size_t i = 0; i < k; ++i) order[i] = frontier.Vertices()[best[i]];
    std::vector<Edge> out = ByVertexOrder(seq, order, n);
    REL_ENSURE(std::is_permutation(out.begin(), out.end(), seq.begin(), seq.end(),
                                   [](const Edge& x, const Edge& y) {
                                       return x.u == y.u && x.v == y.v && x.length == y.length &&
                                              x.tag == y.tag;
                                   }) &&
                   SearchScore(FrontierProfile(out, n, s, t)) == lowest && lowest <= start,
               "the searched order holds every edge once, as the search scored it");
    return out;
}

std::vector<Edge> DiagramOrder(const std::vector<Edge>& edges, std::size_t n, std::uint16_t s,
                               std::uint16_t t, std::uint16_t bound,
                               const FactoringOptions& options, FactoringStats& stats) {
    std::vector<std::vector<Edge>> candidates = CandidateOrders(edges, n, s, t);
    const std::size_t narrowest = FrontierProfile(candidates.front(), n, s, t).first;
    std::vector<std::size_t> tied;
    for (std::size_t k = 0; k < candidates.size() && tied.size() < OrderTrials; ++k)
        if (FrontierProfile(candidates[k], n, s, t).first == narrowest) tied.push_back(k);
    std::size_t chosen = 0, fewest = SIZE_MAX, room = TrialBytes;
    const auto top = std::uint16_t(std::min<std::size_t>(bound, TotalLength(edges)));
    for (std::size_t k : tied.size() > 1 ? tied : std::vector<std::size_t>{}) {
        // Each trial within a pool of its own, inside the calculation's; one that needs more
        // than the best so far cannot be better, and stops there.
        std::optional<MemoryPool> pool;
        if (options.pool) pool.emplace(room, options.pool);
        Budget budget(room, options.stop, nullptr, pool ? &*pool : nullptr);
        FactoringStats trialStats;
        std::size_t nodes = SIZE_MAX;
        RunForLevels(candidates[k].size(), [&] {
            try {
                Zdd zdd(budget);
                PathBuilder builder(candidates[k], n, s, t, top, budget, trialStats);
                builder.Build(top, zdd);
                nodes = zdd.size();
            } catch (const MemoryLimitExceeded&) {
                // Too large to be the one: the others decide.
            }
        });
        if (nodes < fewest) {
            fewest = nodes;
            chosen = k;
            room = std::max<std::size_t>(budget.peak(), 1);
        }
        // A diagram this small makes a quick calculation in any order: no more trials.
        if (fewest < SmallPathDiagram) break;
    }
    stats.frontier = std::max(stats.frontier, narrowest);
    return std::move(candidates[chosen]);
}

std::vector<Edge> BroadOrder(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                             std::uint16_t t, std::uint32_t steps, unsigned threads,
                             std::stop_token stop) {
    if (seq.size() <= SmallOrderEdges) return seq;
    const Neighbours adj = NeighboursOf(seq, n);
    const std::vector<std::uint16_t> fromS = BreadthFirstOrder(adj, n, s, s);
    // Starts spread over the breadth-first order from s, so that they reach every side of the
    // graph: the frontier's widest cut depends on where the sweep begins, not on the terminals.
    std::vector<std::uint16_t> starts;
    const std::size_t count = std::min(fromS.size(), BroadStarts);
    for (std::size_t i = 0; i < count; ++i) starts.push_back(fromS[i * fromS.size() / count]);
    starts.push_back(fromS.back());
    RankedOrders candidates(n, s, t);
    for (std::uint16_t a : starts) {
        if (stop.stop_requested()) return seq;
        const std::vector<std::uint16_t> bfs = BreadthFirstOrder(adj, n, a, a);
        candidates.Add(ByVertexOrder(seq, bfs, n));
        if (GreedySuits(seq, n))
            if (auto greedy = GreedyOrder(adj, n, a, a, bfs); !greedy.empty())
                candidates.Add(ByVertexOrder(seq, greedy, n));
    }
    const std::vector<std::vector<Edge>> ranked = std::move(candidates).Best();
    // The search from seq and from the best few others, each on a thread of its own where there
    // are cores: each ends in a valley of its own. The lowest score wins, the earlier start among
    // equals, so that the result does not depend on the threads.
    std::vector<const std::vector<Edge>*> from{&seq};
    for (std::size_t i = 0; i < ranked.size() && from.size() < BroadSearches; ++i)
        if (!SameOrder(ranked[i], seq)) from.push_back(&ranked[i]);
    std::vector<std::vector<Edge>> searched(from.size());
    ForEachOnThreads(
        from.size(), threads,
        [&](std::size_t i, unsigned) {
            searched[i] = SearchedOrder(*from[i], n, s, t, steps, stop);
            return true;
        },
        [] {});
    if (stop.stop_requested()) return seq;
    std::vector<Edge> best = seq;
    double lowest = SearchScore(FrontierProfile(seq, n, s, t));
    for (std::vector<Edge>& order : searched) {
        const double score = SearchScore(FrontierProfile(order, n, s, t));
        if (score < lowest) {
            lowest = score;
            best = std::move(order);
        }
    }
    return best;
}

} // namespace rel::diagram
