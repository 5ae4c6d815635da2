#include "reliability/EdgeStates.h"

#include "graph/GraphOperations.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace rel {

namespace {

// Up to this many terminals every pair's routes go into the lower bound (a pair's search per
// state each); beyond, the lower bound comes from decided states only.
constexpr std::size_t RoutePairTerminals = 8;

} // namespace

StateGraph::StateGraph(const Graph& G, const std::vector<std::uint16_t>& terminals, std::uint16_t D)
    : n_(std::uint16_t(G.KAO.size() - 1)), D_(D) {
    std::set<std::uint16_t> seen;
    for (std::uint16_t v : terminals)
        if (seen.insert(v).second) terminals_.push_back(v);
    std::vector<std::uint32_t> degree(n_ + 2, 0);
    for (const WeightedEdge& e : GraphEdges(G)) {
        u_.push_back(e.u);
        v_.push_back(e.v);
        p_.push_back(e.p);
        q_.push_back(FailureOf(e));
        initial_.push_back(FailureOf(e) <= 0.0 ? EdgeState::Works
                           : e.p <= 0.0        ? EdgeState::Fails
                                               : EdgeState::Open);
        ++degree[e.u];
        ++degree[e.v];
    }
    adjStart_.assign(n_ + 2, 0);
    for (std::size_t v = 1; v <= n_; ++v) adjStart_[v + 1] = adjStart_[v] + degree[v];
    adj_.resize(2 * u_.size());
    std::vector<std::uint32_t> fill(adjStart_.begin(), adjStart_.end());
    for (std::uint32_t e = 0; e < u_.size(); ++e) {
        adj_[fill[u_[e]]++] = {v_[e], e};
        adj_[fill[v_[e]]++] = {u_[e], e};
    }
    distA_.assign(n_ + 1, Far);
    distB_.assign(n_ + 1, Far);
    via_.assign(n_ + 1, 0);
    queue_.reserve(n_);
    blocked_.assign(u_.size(), 0);
}

void StateGraph::Distances(const EdgeStates& state, std::uint16_t from, Use use,
                           std::vector<std::uint32_t>& dist, const std::vector<char>* blocked) {
    std::fill(dist.begin(), dist.end(), Far);
    queue_.clear();
    dist[from] = 0;
    queue_.push_back(from);
    for (std::size_t head = 0; head < queue_.size(); ++head) {
        const std::uint16_t x = queue_[head];
        if (dist[x] >= D_) continue;
        for (std::uint32_t a = adjStart_[x]; a < adjStart_[x + 1]; ++a) {
            const auto [y, e] = adj_[a];
            const EdgeState s = state[e];
            if (s == EdgeState::Fails || (use == Use::Working && s != EdgeState::Works)) continue;
            if (blocked && (*blocked)[e]) continue;
            if (dist[y] != Far) continue;
            dist[y] = dist[x] + 1;
            via_[y] = e;
            queue_.push_back(y);
        }
    }
}

std::vector<std::uint32_t> StateGraph::RouteTo(std::uint16_t to) const {
    // via_ holds the arrival edges of the last search; walk back from `to` to its start.
    std::vector<std::uint32_t> route;
    std::uint16_t x = to;
    while (distA_[x] != 0 && route.size() <= n_) {
        const std::uint32_t e = via_[x];
        route.push_back(e);
        x = u_[e] == x ? v_[e] : u_[e];
    }
    std::reverse(route.begin(), route.end());
    return route;
}

Verdict StateGraph::Judge(const EdgeStates& state) {
    if (terminals_.size() < 2) return Verdict::Holds;
    // Beyond D with every open edge working: fails. The last terminal's search is not needed,
    // every pair has been seen by then.
    for (std::size_t i = 0; i + 1 < terminals_.size(); ++i) {
        Distances(state, terminals_[i], Use::Optimistic, distA_);
        for (std::size_t j = i + 1; j < terminals_.size(); ++j)
            if (distA_[terminals_[j]] == Far) return Verdict::Fails;
    }
    return Holds(state) ? Verdict::Holds : Verdict::Open;
}

bool StateGraph::Holds(const EdgeStates& state) {
    for (std::size_t i = 0; i + 1 < terminals_.size(); ++i) {
        Distances(state, terminals_[i], Use::Working, distA_);
        for (std::size_t j = i + 1; j < terminals_.size(); ++j)
            if (distA_[terminals_[j]] == Far) return false;
    }
    return true;
}

std::vector<std::uint32_t> StateGraph::Route(const EdgeStates& state) {
    for (std::size_t i = 0; i + 1 < terminals_.size(); ++i) {
        Distances(state, terminals_[i], Use::Working, distA_);
        for (std::size_t j = i + 1; j < terminals_.size(); ++j)
            if (distA_[terminals_[j]] == Far) {
                Distances(state, terminals_[i], Use::Optimistic, distA_);
                return RouteTo(terminals_[j]);
            }
    }
    return {};
}

void StateGraph::PairCuts(const EdgeStates& state, std::uint16_t a, std::uint16_t b, Bracket& out) {
    // Every route of at most D edges from a to b crosses from distance i to i + 1 (distances
    // from a, every open edge working) by an edge that lies on such a route: for each i below
    // d(a, b) those edges are a cut, and the cuts are disjoint. The query fails when one cut
    // fails whole. The same from b's side; the better bounds are kept.
    Distances(state, a, Use::Optimistic, distA_);
    Distances(state, b, Use::Optimistic, distB_);
    out.holdUpper = 1.0L;
    out.failLower = 0.0L;
    if (distA_[b] == Far) {
        out.holdUpper = 0.0L;
        out.failLower = 1.0L;
        return;
    }
    const std::uint32_t L = distA_[b];
    for (int side = 0; side < 2; ++side) {
        const std::vector<std::uint32_t>& from = side == 0 ? distA_ : distB_;
        const std::vector<std::uint32_t>& to = side == 0 ? distB_ : distA_;
        // Per cut: log of the chance that all of it fails (from q) and that all of it fails
        // (from p, as log(1 - p)); a working edge keeps the cut up.
        std::vector<long double> logFailQ(L, 0.0L), logFailP(L, 0.0L);
        std::vector<char> holds(L, 0);
        for (std::uint32_t e = 0; e < u_.size(); ++e) {
            if (state[e] == EdgeState::Fails) continue;
            std::uint16_t x = u_[e], y = v_[e];
            if (from[x] == Far || from[y] == Far) continue;
            if (from[x] > from[y]) std::swap(x, y);
            if (from[y] != from[x] + 1 || from[y] > L) continue;
            if (to[y] == Far || from[x] + 1 + std::uint64_t(to[y]) > D_) continue;
            if (state[e] == EdgeState::Works) {
                holds[from[x]] = 1;
            } else {
                logFailQ[from[x]] += std::log(static_cast<long double>(q_[e]));
                logFailP[from[x]] += std::log1p(-static_cast<long double>(p_[e]));
            }
        }
        long double logNoneFails = 0.0L, logAllHold = 0.0L;
        for (std::uint32_t i = 0; i < L; ++i)
            if (!holds[i]) {
                logNoneFails += std::log1p(-std::exp(logFailQ[i]));
                logAllHold += std::log(-std::expm1(logFailP[i]));
            }
        out.failLower = std::max(out.failLower, -std::expm1(logNoneFails));
        out.holdUpper = std::min(out.holdUpper, std::exp(logAllHold));
    }
}

void StateGraph::PairRoutes(const EdgeStates& state, std::uint16_t a, std::uint16_t b, Bracket& out,
                            bool keepRoutes) {
    // Shortest routes within D, one after another, each avoiding the open edges of those before:
    // they work independently, and the query fails only if each has a failed edge.
    std::fill(blocked_.begin(), blocked_.end(), 0);
    long double logAllFailQ = 0.0L, logAllFailP = 0.0L;
    for (;;) {
        Distances(state, a, Use::Optimistic, distA_, &blocked_);
        if (distA_[b] == Far) break;
        std::vector<std::uint32_t> route = RouteTo(b);
        if (std::none_of(route.begin(), route.end(),
                         [&](std::uint32_t e) { return state[e] == EdgeState::Open; })) {
            // Working already (a pair that some other pair's search left unjoined).
            out.holdLower = 1.0L;
            out.failUpper = 0.0L;
            return;
        }
        long double logWorksQ = 0.0L, logWorksP = 0.0L;
        for (std::uint32_t e : route)
            if (state[e] == EdgeState::Open) {
                logWorksQ += std::log1p(-static_cast<long double>(q_[e]));
                logWorksP += std::log(static_cast<long double>(p_[e]));
                blocked_[e] = 1;
            }
        logAllFailQ += std::log(-std::expm1(logWorksQ));
        logAllFailP += std::log1p(-std::exp(logWorksP));
        if (keepRoutes) out.routes.push_back(std::move(route));
    }
    out.failUpper = std::exp(logAllFailQ);
    out.holdLower = -std::expm1(logAllFailP);
}

std::vector<std::vector<std::uint32_t>> StateGraph::Routes(const EdgeStates& state) {
    Bracket out;
    PairRoutes(state, terminals_[0], terminals_[1], out, true);
    return std::move(out.routes);
}

Bracket StateGraph::Bounds(const EdgeStates& state) {
    Bracket out;
    const std::size_t k = terminals_.size();
    if (k == 2) {
        PairCuts(state, terminals_[0], terminals_[1], out);
        PairRoutes(state, terminals_[0], terminals_[1], out, true);
    } else {
        Bracket pair;
        long double logAllHold = 0.0L, logNoneFails = 0.0L;
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = i + 1; j < k; ++j) {
                if (i == 0) {
                    PairCuts(state, terminals_[i], terminals_[j], pair);
                    out.holdUpper = std::min(out.holdUpper, pair.holdUpper);
                    out.failLower = std::max(out.failLower, pair.failLower);
                }
                if (k <= RoutePairTerminals) {
                    PairRoutes(state, terminals_[i], terminals_[j], pair, false);
                    logAllHold += std::log(pair.holdLower);
                    logNoneFails += std::log1p(-pair.failUpper);
                }
            }
        if (k <= RoutePairTerminals) {
            out.holdLower = std::exp(logAllHold);
            out.failUpper = -std::expm1(logNoneFails);
        } else {
            out.holdLower = 0.0L;
            out.failUpper = 1.0L;
        }
    }
    out.failUpper = std::max(out.failUpper, out.failLower);
    out.holdLower = std::min(out.holdLower, out.holdUpper);
    return out;
}

} // namespace rel
