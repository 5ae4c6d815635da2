#include "reliability/TerminalEngine.h"

#include "reliability/Contract.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/Chunked.h"
#include "reliability/diagram/TupleTable.h"

#include <algorithm>
#include <deque>
#include <numeric>

namespace rel {
namespace {

using diagram::Edge;
using Dist = std::uint16_t;

// Beyond any distance a state compares, and twice it still fits in 32 bits.
constexpr std::uint32_t FarAway = UINT32_MAX / 4;

// A frontier vertex's two nearest terminals, by lower bounds on their distances: the value of
// the nearest, the least of the others', and who the nearest is.
struct Near {
    std::uint32_t best = FarAway, second = FarAway;
    std::size_t who = SIZE_MAX;

    // Takes in terminal who at value; of equal values the first offered stays the nearest.
    void Offer(std::uint32_t value, std::size_t who) {
        if (value < best) {
            second = best;
            best = value;
            this->who = who;
        } else if (value < second) {
            second = value;
        }
    }
};

// What level i does to the states: the frontier row it works on (the vertices already on the
// frontier, then those the edge brings in), the edge's ends, who stays and who leaves, and the
// distances over the edges still to come that give up hopeless states.
struct Level {
    std::size_t width = 0;          // frontier vertices the incoming states hold
    std::vector<std::uint16_t> row; // the working row: width incoming vertices, then entering
    std::size_t u = 0, v = 0;       // the edge's ends, as row slots
    std::vector<std::size_t> stay;  // row slots that stay on the frontier, in the next order
    std::vector<std::size_t> leavingTerminals; // row slots of terminals leaving the frontier
    std::vector<char> terminalStays;           // per staying slot: whether it is a terminal
    bool allSeen = false;                      // every terminal has come onto the frontier
    // Over the edges after this one: between the staying vertices (stay x stay), and from each
    // of them to each terminal not yet met (stay x unseen).
    std::vector<Dist> rest, restToUnseen;
    std::size_t unseen = 0;
    // Per staying vertex, its two nearest terminals not yet met over those edges (who: the
    // index among them); and the terminals not yet met that no other one is at least as far
    // from, from every staying vertex (should one of the others stay out of reach, so does
    // one of these).
    std::vector<Near> nearestUnseen;
    std::vector<std::size_t> farthestUnseen;
    // Per farthest terminal not yet met, its distance from each staying vertex (FarAway where
    // none within the cap), in a row of its own.
    std::vector<std::uint32_t> farthestRows;
};

std::vector<Level> Plan(const std::vector<Edge>& seq, std::size_t n,
                        const std::vector<std::uint16_t>& K, Dist cap) {
    const std::size_t m = seq.size();
    std::vector<std::uint32_t> first(n + 1, UINT32_MAX), last(n + 1, 0);
    for (std::uint32_t i = 0; i < m; ++i)
        for (auto x : {seq[i].u, seq[i].v}) {
            first[x] = std::min(first[x], i);
            last[x] = i;
        }
    std::vector<char> terminal(n + 1, 0);
    for (auto x : K) terminal[x] = 1;
    std::vector<Level> levels(m);
    std::vector<std::uint16_t> frontier;
    std::vector<std::uint32_t> distance(n + 1);
    std::vector<std::vector<std::uint16_t>> adjacency(n + 1);
    for (std::uint32_t i = 0; i < m; ++i) {
        Level& L = levels[i];
        L.width = frontier.size();
        L.row = frontier;
        for (auto x : {seq[i].u, seq[i].v})
            if (first[x] == i && std::find(L.row.begin(), L.row.end(), x) == L.row.end())
                L.row.push_back(x);
        auto slot = [&](std::uint16_t x) {
            return std::size_t(std::find(L.row.begin(), L.row.end(), x) - L.row.begin());
        };
        L.u = slot(seq[i].u);
        L.v = slot(seq[i].v);
        frontier.clear();
        for (std::size_t k = 0; k < L.row.size(); ++k) {
            const std::uint16_t x = L.row[k];
            if (last[x] == i) {
                if (terminal[x]) L.leavingTerminals.push_back(k);
            } else {
                L.stay.push_back(k);
                L.terminalStays.push_back(terminal[x]);
                frontier.push_back(x);
            }
        }
        std::vector<std::uint16_t> unseen;
        for (auto x : K)
            if (first[x] > i) unseen.push_back(x);
        L.allSeen = unseen.empty();
        L.unseen = unseen.size();
        // Distances over the edges after i, from each staying vertex.
        for (auto& a : adjacency) a.clear();
        for (std::size_t j = i + 1; j < m; ++j) {
            adjacency[seq[j].u].push_back(seq[j].v);
            adjacency[seq[j].v].push_back(seq[j].u);
        }
        const std::size_t k = frontier.size();
        L.rest.assign(k * k, cap);
        L.restToUnseen.assign(k * unseen.size(), cap);
        for (std::size_t a = 0; a < k; ++a) {
            std::fill(distance.begin(), distance.end(), UINT32_MAX);
            std::deque<std::uint16_t> queue{frontier[a]};
            distance[frontier[a]] = 0;
            while (!queue.empty()) {
                const std::uint16_t x = queue.front();
                queue.pop_front();
                if (distance[x] + 1 >= cap) continue;
                for (auto y : adjacency[x])
                    if (distance[y] == UINT32_MAX) {
                        distance[y] = distance[x] + 1;
                        queue.push_back(y);
                    }
            }
            auto capped = [&](std::uint16_t x) {
                return Dist(std::min<std::uint32_t>(distance[x], cap));
            };
            for (std::size_t b = 0; b < k; ++b) L.rest[a * k + b] = capped(frontier[b]);
            for (std::size_t c = 0; c < unseen.size(); ++c)
                L.restToUnseen[a * unseen.size() + c] = capped(unseen[c]);
        }
        const std::size_t U = unseen.size();
        const auto far = [&](std::size_t x, std::size_t c) { return L.restToUnseen[x * U + c]; };
        L.nearestUnseen.assign(k, Near{});
        for (std::size_t a = 0; a < k; ++a)
            for (std::size_t c = 0; c < U; ++c)
                if (far(a, c) < cap) L.nearestUnseen[a].Offer(far(a, c), c);
        // c is passed over where another is as far or farther from every staying vertex (and,
        // equally far from each, comes first).
        for (std::size_t c = 0; c < U; ++c) {
            bool passed = false;
            for (std::size_t o = 0; o < U && !passed; ++o) {
                if (o == c) continue;
                bool atLeast = true, same = true;
                for (std::size_t x = 0; x < k && atLeast; ++x) {
                    atLeast = far(x, o) >= far(x, c);
                    same = same && far(x, o) == far(x, c);
                }
                passed = atLeast && (!same || o < c);
            }
            if (!passed) L.farthestUnseen.push_back(c);
        }
        for (std::size_t c : L.farthestUnseen)
            for (std::size_t x = 0; x < k; ++x)
                L.farthestRows.push_back(far(x, c) < cap ? far(x, c) : FarAway);
    }
    return levels;
}

// A state being worked on: the distances between its points, the frontier vertices first and
// then the terminals that have left the frontier. Between two of the latter only
// max(distance, lo) is kept (capped like the rest at hi + 1).
struct Points {
    std::size_t frontier = 0, left = 0;
    std::vector<Dist> d; // (frontier + left)^2, symmetric, 0 on the diagonal

    std::size_t size() const { return frontier + left; }
    Dist& at(std::size_t a, std::size_t b) { return d[a * size() + b]; }
    Dist at(std::size_t a, std::size_t b) const { return d[a * size() + b]; }
};

using Key = diagram::TupleTable::Tuple;

// The state's key: the count of left terminals, then the upper triangle of the distances, two
// to a word.
void Encode(const Points& p, Key& key) {
    key.clear();
    std::uint32_t half = p.left;
    bool odd = true;
    const auto put = [&](Dist x) {
        if (odd)
            key.push_back(half | std::uint32_t(x) << 16);
        else
            half = x;
        odd = !odd;
    };
    for (std::size_t a = 0; a < p.size(); ++a)
        for (std::size_t b = a + 1; b < p.size(); ++b) put(p.at(a, b));
    if (odd) key.push_back(half);
}

void Decode(const Key& key, std::size_t frontier, Points& p) {
    const auto get = [&](std::size_t i) { return Dist(key[i / 2] >> (i % 2 * 16)); };
    p.frontier = frontier;
    p.left = get(0);
    p.d.assign(p.size() * p.size(), 0);
    std::size_t i = 1;
    for (std::size_t a = 0; a < p.size(); ++a)
        for (std::size_t b = a + 1; b < p.size(); ++b) p.at(a, b) = p.at(b, a) = get(i++);
}

// The states of a level, each key once under a number in the order first met, with the chance
// of reaching it: a few large blocks charged to the budget, not an allocation per state.
struct States {
    explicit States(Budget& budget) : keys(budget), chances(budget) {}
    diagram::TupleTable keys;
    diagram::Chunked<double> chances;

    void Add(const Key& key, double chance) {
        std::uint32_t id = keys.Find(key);
        if (id == diagram::TupleTable::Missing) {
            id = keys.Add(key);
            chances.push_back(0.0);
        }
        chances[id] += chance;
    }
    void Clear() {
        keys.Clear();
        chances.Clear();
    }
};

class Search {
public:
    Search(const std::vector<Edge>& seq, std::size_t n, const std::vector<std::uint16_t>& K,
           std::uint16_t lo, std::uint16_t hi, Budget& budget, FactoringStats& stats)
        : seq_(seq), lo_(lo), hi_(hi), cap_(Dist(hi + 1)), budget_(budget), stats_(stats),
          levels_(Plan(seq, n, K, cap_)), mass_(std::size_t(hi - lo) + 2, 0.0L) {
        // The plan's tables of distances over the edges to come hold the frontier against every
        // terminal not yet met, level by level.
        std::size_t bytes = 0;
        for (const Level& L : levels_)
            bytes += sizeof(Level) +
                     (L.row.size() + L.rest.size() + L.restToUnseen.size() +
                      L.farthestUnseen.size() + L.farthestRows.size()) *
                         8 +
                     L.nearestUnseen.size() * sizeof(Near);
        budget_.Charge(bytes);
    }

    TerminalSpread Run() {
        // Two tables, each level's states filling the one the level before has been read from.
        States one(budget_), other(budget_);
        States *current = &one, *next = &other;
        current->Add(Key{0}, 1.0); // no points: the left count 0 alone
        for (std::size_t i = 0; i < seq_.size(); ++i) {
            budget_.PollNow();
            next->Clear();
            const Level& L = levels_[i];
            current->keys.ForEach([&](std::uint32_t id, const Key& key) {
                budget_.Poll();
                const double chance = current->chances[id];
                Decode(key, L.width, in_);
                const Points& start = Enter(in_, L);
                if (seq_[i].q != 0.0) Follow(start, L, chance * seq_[i].q, *next);
                if (seq_[i].p != 0.0) {
                    works_ = start;
                    Relax(works_, L.u, L.v);
                    Follow(works_, L, chance * seq_[i].p, *next);
                }
            });
            stats_.states += current->keys.size();
            std::swap(current, next);
        }
        // After the last edge the frontier is empty and every state has been settled.
        REL_ENSURE(current->keys.size() == 0, "every state is settled after the last edge");
        TerminalSpread out;
        const std::size_t bounds = mass_.size() - 1;
        long double below = 0.0L, above = 0.0L;
        out.within.resize(bounds);
        out.beyond.resize(bounds);
        for (std::size_t j = 0; j < bounds; ++j) {
            below += mass_[j];
            out.within[j] = std::min(double(below), 1.0);
        }
        for (std::size_t j = bounds; j-- > 0;) {
            above += mass_[j + 1];
            out.beyond[j] = std::min(double(above), 1.0);
        }
        return out;
    }

private:
    // The vertices the edge brings onto the frontier, far from everything: in itself where it
    // brings none.
    const Points& Enter(const Points& in, const Level& L) {
        if (L.row.size() == in.frontier) return in;
        Points& p = entered_;
        p.frontier = L.row.size();
        p.left = in.left;
        p.d.assign(p.size() * p.size(), cap_);
        auto place = [&](std::size_t a) {
            return a < in.frontier ? a : a - in.frontier + p.frontier;
        };
        for (std::size_t a = 0; a < in.size(); ++a)
            for (std::size_t b = 0; b < in.size(); ++b) p.at(place(a), place(b)) = in.at(a, b);
        for (std::size_t a = in.frontier; a < p.frontier; ++a) p.at(a, a) = 0;
        return p;
    }

    // The edge u-v works: every distance may now run through it.
    void Relax(Points& p, std::size_t u, std::size_t v) {
        const std::size_t size = p.size();
        std::vector<Dist>& du = du_;
        std::vector<Dist>& dv = dv_;
        du.resize(size);
        dv.resize(size);
        for (std::size_t a = 0; a < size; ++a) {
            du[a] = p.at(a, u);
            dv[a] = p.at(a, v);
        }
        for (std::size_t a = 0; a < size; ++a)
            for (std::size_t b = a + 1; b < size; ++b) {
                const std::uint32_t via =
                    std::min(std::uint32_t(du[a]) + 1 + dv[b], std::uint32_t(dv[a]) + 1 + du[b]);
                std::uint32_t value = std::min<std::uint32_t>(via, cap_);
                if (a >= p.frontier && value < cap_) value = std::max<std::uint32_t>(value, lo_);
                if (value < p.at(a, b)) p.at(a, b) = p.at(b, a) = Dist(value);
            }
    }

    // After the edge's two outcomes: vertices whose last edge it was leave (terminals stay as
    // left points), then the state is settled, given up or kept for the next level.
    void Follow(const Points& p, const Level& L, double chance, States& next) {
        if (chance == 0.0) return;
        ++stats_.splits;
        // The new points: staying frontier vertices, the terminals left before, those leaving.
        std::vector<std::size_t>& from = from_;
        from.assign(L.stay.begin(), L.stay.end());
        for (std::size_t j = 0; j < p.left; ++j) from.push_back(p.frontier + j);
        for (std::size_t k : L.leavingTerminals) from.push_back(k);
        Points& q = q_;
        q.frontier = L.stay.size();
        q.left = from.size() - q.frontier;
        const std::size_t size = q.size();
        q.d.resize(size * size);
        for (std::size_t a = 0; a < size; ++a) {
            const Dist* in = &p.d[from[a] * p.size()];
            Dist* out = &q.d[a * size];
            for (std::size_t b = 0; b < size; ++b) out[b] = in[from[b]];
        }
        // Between two left terminals, only whether they are within lo counts.
        for (std::size_t a = q.frontier; a < size; ++a)
            for (std::size_t b = q.frontier; b < size; ++b) {
                Dist& value = q.at(a, b);
                if (a != b && value < cap_) value = std::max<Dist>(value, lo_);
            }
        if (L.allSeen && Spread(q, L) <= lo_) {
            mass_[0] += chance;
            return;
        }
        if (q.frontier == 0) {
            if (L.unseen == 0) {
                // Nothing more can change: every terminal has left.
                mass_[std::min<std::size_t>(Spread(q, L), cap_) - lo_] += chance;
            } else if (q.left > 0) {
                // Terminals met so far can no longer reach those to come.
                mass_.back() += chance;
            } else {
                // A piece without terminals is behind: the search starts afresh.
                Encode(q, key_);
                next.Add(key_, chance);
            }
            return;
        }
        Look(q, L, outlook_);
        if (Hopeless(q, L, outlook_)) {
            mass_.back() += chance;
            return;
        }
        Trim(q, L, outlook_);
        Simplify(q, L);
        Encode(q, key_);
        next.Add(key_, chance);
    }

    bool IsTerminal(const Points& q, const Level& L, std::size_t a) const {
        return a >= q.frontier || L.terminalStays[a];
    }

    // The largest distance between two terminals now (those on the frontier and those left).
    Dist Spread(const Points& q, const Level& L) const {
        Dist spread = lo_;
        for (std::size_t a = 0; a < q.size(); ++a)
            if (IsTerminal(q, L, a))
                for (std::size_t b = a + 1; b < q.size(); ++b)
                    if (IsTerminal(q, L, b)) spread = std::max(spread, q.at(a, b));
        return spread;
    }

    // Lower bounds on the distances every outcome of the edges still to come leaves: over the
    // working edges so far and every edge to come, between frontier vertices (closure), and
    // from each terminal met (a point) to each frontier vertex. (The terminals not yet met are
    // reached through the level's distances from the frontier vertices: Hopeless, Trim.)
    struct Outlook {
        std::vector<std::uint32_t> closure; // frontier x frontier
        std::vector<std::size_t> terminals; // the points that are terminals
        std::vector<std::uint32_t> reach;   // per terminal point, per frontier vertex
    };

    void Look(const Points& q, const Level& L, Outlook& o) const {
        static constexpr std::uint32_t Far = FarAway;
        const std::size_t k = q.frontier;
        std::vector<std::uint32_t>& c = o.closure;
        c.resize(k * k);
        for (std::size_t a = 0; a < k; ++a)
            for (std::size_t b = 0; b < k; ++b)
                c[a * k + b] = std::min(q.at(a, b), L.rest[a * k + b]);
        // Every entry starts at cap or below, so a stretch a-x of cap or more shortens nothing.
        // (Nor does a stretch a-a, of length 0.)
        for (std::size_t x = 0; x < k; ++x)
            for (std::size_t a = 0; a < k; ++a) {
                const std::uint32_t ax = c[a * k + x];
                if (ax >= cap_ || a == x) continue;
                std::uint32_t* __restrict row = &c[a * k];
                const std::uint32_t* __restrict via = &c[x * k];
                for (std::size_t b = 0; b < k; ++b) row[b] = std::min(row[b], ax + via[b]);
            }
        o.terminals.clear();
        for (std::size_t a = 0; a < q.size(); ++a)
            if (IsTerminal(q, L, a)) o.terminals.push_back(a);
        o.reach.assign(o.terminals.size() * k, Far);
        for (std::size_t t = 0; t < o.terminals.size(); ++t) {
            std::uint32_t* reach = &o.reach[t * k];
            const std::size_t a = o.terminals[t];
            // A terminal on the frontier reaches as its row of the closure does: the closure
            // holds its own distances, and no stretch a-x-y is shorter than a-y there.
            if (a < k) {
                std::copy_n(&c[a * k], k, reach);
                continue;
            }
            for (std::size_t x = 0; x < k; ++x) {
                const std::uint32_t dx = q.at(a, x);
                if (dx >= cap_) continue;
                for (std::size_t y = 0; y < k; ++y)
                    reach[y] = std::min(reach[y], dx + c[x * k + y]);
            }
        }
    }

    // Whether some pair of terminals stays beyond hi even if every edge still to come works.
    // Two points a and b come within min over y of reach(a, y) + d(b, y); where a is on the
    // frontier that is reach(b, a) (a's reach being its row of the closure), so only two left
    // terminals take the search. A terminal not yet met comes within min over x of reach(x)
    // plus the level's distance from x to it: a route through a stretch y-x of the closure is
    // no shorter than reach(x) itself. Of those terminals only the farthest count.
    // Precondition: the frontier is not empty.
    bool Hopeless(const Points& q, const Level& L, const Outlook& o) const {
        const std::size_t k = q.frontier;
        for (std::size_t t = 0; t < o.terminals.size(); ++t) {
            const std::uint32_t* r = &o.reach[t * k];
            const std::size_t a = o.terminals[t];
            for (std::size_t w = t + 1; w < o.terminals.size(); ++w) {
                const std::size_t b = o.terminals[w]; // after a: on the frontier only if a is
                if (q.at(a, b) <= hi_) continue;
                std::uint32_t best = UINT32_MAX;
                if (a < k) {
                    best = o.reach[w * k + a];
                } else {
                    for (std::size_t y = 0; y < k; ++y) best = std::min(best, r[y] + q.at(b, y));
                }
                if (best > hi_) return true;
            }
            for (std::size_t u = 0; u < L.farthestUnseen.size(); ++u) {
                const std::uint32_t* far = &L.farthestRows[u * k];
                std::uint32_t best = UINT32_MAX;
                for (std::size_t x = 0; x < k; ++x) best = std::min(best, r[x] + far[x]);
                if (best > hi_) return true;
            }
        }
        return false;
    }

    // Forgets the distances no pair of terminals within hi can use: a stretch x-y of working
    // edges lies on a route between two different terminals a and b only at a length of at least
    // bound(a, x) + d(x, y) + bound(y, b); when no two terminals bring that within hi, the
    // stretch is as good as absent. Such states then meet their equals.
    void Trim(Points& q, const Level& L, const Outlook& o) {
        const std::size_t k = q.frontier;
        if (k == 0) return;
        // The two nearest terminals to each frontier vertex, by their lower bounds: the points,
        // then those not yet met, through the closure to each one's nearest (and, for the
        // second, to the nearest but the first).
        std::vector<Near>& near = near_;
        near.assign(k, Near{});
        for (std::size_t t = 0; t < o.terminals.size(); ++t)
            for (std::size_t y = 0; y < k; ++y) near[y].Offer(o.reach[t * k + y], o.terminals[t]);
        const std::vector<Near>& ahead = L.nearestUnseen;
        const std::vector<std::uint32_t>& c = o.closure;
        for (std::size_t y = 0; y < k && L.unseen > 0; ++y) {
            Near unseen;
            for (std::size_t x = 0; x < k; ++x)
                if (ahead[x].who != SIZE_MAX)
                    unseen.Offer(c[y * k + x] + ahead[x].best, ahead[x].who);
            if (unseen.who == SIZE_MAX) continue;
            std::uint32_t second = Near{}.second;
            for (std::size_t x = 0; x < k; ++x)
                second =
                    std::min(second, c[y * k + x] + (ahead[x].who != unseen.who ? ahead[x].best
                                                                                : ahead[x].second));
            near[y].Offer(unseen.best, q.size() + unseen.who);
            near[y].Offer(second, SIZE_MAX);
        }
        auto apart = [&](std::size_t x, std::size_t y) {
            const Near &a = near[x], &b = near[y];
            if (a.who != b.who) return a.best + b.best;
            return std::min(a.best + b.second, a.second + b.best);
        };
        for (std::size_t x = 0; x < k; ++x)
            for (std::size_t y = x + 1; y < k; ++y) {
                const Dist e = q.at(x, y);
                if (e < cap_ && apart(x, y) + e > hi_) q.at(x, y) = q.at(y, x) = cap_;
            }
        // A left terminal's stretch to the frontier serves only its own pairs.
        for (std::size_t a = k; a < q.size(); ++a)
            for (std::size_t y = 0; y < k; ++y) {
                const Dist e = q.at(a, y);
                const std::uint32_t other = near[y].who == a ? near[y].second : near[y].best;
                if (e < cap_ && other + e > hi_) q.at(a, y) = q.at(y, a) = cap_;
            }
    }

    // Left terminals that no longer matter go, and so do those another one dominates; the rest
    // are sorted.
    void Simplify(Points& q, const Level& L) {
        const std::size_t k = q.frontier;
        std::vector<std::size_t>& keep = keep_;
        keep.clear();
        for (std::size_t a = k; a < q.size(); ++a) {
            // Once every terminal has been met, one within lo of all the others is done.
            if (L.allSeen) {
                bool done = true;
                for (std::size_t b = 0; b < q.size() && done; ++b)
                    done = b == a || !IsTerminal(q, L, b) || q.at(a, b) <= lo_;
                if (done) continue;
            }
            keep.push_back(a);
        }
        // a is dominated by b when they are within lo of each other and a is no farther than b
        // from every frontier vertex and every other left terminal: no later edge reaches either
        // but through the frontier, so every distance of a ends no longer than b's, and b's
        // pairs decide. (Equal ones are the case where each dominates the other: one goes.)
        // Passed over in the comparison: left terminals done with or gone.
        std::vector<char>& passed = passed_;
        passed.assign(q.size(), 1);
        std::fill_n(passed.begin(), k, 0);
        for (std::size_t a : keep) passed[a] = 0;
        std::vector<char>& gone = gone_;
        gone.assign(q.size(), 0);
        for (std::size_t a : keep)
            for (std::size_t b : keep) {
                if (a == b || gone[b] || q.at(a, b) > lo_) continue;
                bool dominated = true;
                for (std::size_t x = 0; x < q.size() && dominated; ++x)
                    dominated = x == a || x == b || passed[x] || q.at(a, x) <= q.at(b, x);
                if (dominated) {
                    gone[a] = passed[a] = 1;
                    break;
                }
            }
        std::erase_if(keep, [&](std::size_t a) { return gone[a] != 0; });
        std::stable_sort(keep.begin(), keep.end(), [&](std::size_t a, std::size_t b) {
            for (std::size_t x = 0; x < k; ++x)
                if (q.at(a, x) != q.at(b, x)) return q.at(a, x) < q.at(b, x);
            return false;
        });
        if (keep.size() == q.left && std::is_sorted(keep.begin(), keep.end())) return;
        std::vector<std::size_t>& from = from_;
        from.resize(k);
        std::iota(from.begin(), from.end(), std::size_t(0));
        from.insert(from.end(), keep.begin(), keep.end());
        Points& r = simplified_;
        r.frontier = k;
        r.left = keep.size();
        r.d.resize(r.size() * r.size());
        for (std::size_t a = 0; a < r.size(); ++a)
            for (std::size_t b = 0; b < r.size(); ++b) r.at(a, b) = q.at(from[a], from[b]);
        std::swap(q, r);
    }

    const std::vector<Edge>& seq_;
    const Dist lo_, hi_, cap_;
    Budget& budget_;
    FactoringStats& stats_;
    std::vector<Level> levels_;
    std::vector<long double> mass_; // chance of each spread lo..hi, then beyond hi
    // Scratch of each step, kept so that a step allocates nothing once they have grown.
    Points in_, entered_, works_, q_, simplified_;
    Outlook outlook_;
    std::vector<Near> near_;
    std::vector<std::size_t> from_, keep_;
    std::vector<char> gone_, passed_;
    std::vector<Dist> du_, dv_;
    Key key_;
};

} // namespace

TerminalSpread DistanceFrontierSpread(const std::vector<Edge>& seq, std::size_t n,
                                      const std::vector<std::uint16_t>& K, std::uint16_t lo,
                                      std::uint16_t hi, const FactoringOptions& options,
                                      FactoringStats& stats) {
    Budget budget(options);
    Search search(seq, n, K, lo, hi, budget, stats);
    TerminalSpread out = search.Run();
    stats.peakBytes = std::max(stats.peakBytes, budget.peak());
    return out;
}

} // namespace rel
