#include "reliability/PathFactoring.h"

#include "graph/GraphOperations.h"
#include "reliability/EngineCommon.h"
#include "reliability/PathEnumeration.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace rel {
namespace {

constexpr std::uint8_t Failed = 0, Working = 1, Uncertain = 2;

// The data of one factoring call: paths, edge table, edge reliabilities and starting state.
struct Problem {
    PathList list;
    EdgeTable table;
    std::vector<double> p, q;             // reliability and failure probability per edge row
    std::vector<std::uint8_t> state;      // Failed, Working or Uncertain per edge row
    std::vector<std::uint8_t> alive;      // per path: no edge fixed as failed
    std::vector<std::uint16_t> remaining; // per path: edges not yet fixed as working
    std::size_t live = 0;
    bool decided = false; // the answer is known before any split
    Chance answer = Never;
};

Problem Prepare(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D, Budget& budget) {
    Problem pr;
    pr.list = EnumeratePaths(G, s, t, D, &budget);
    pr.table = BuildEdgeTable(G, pr.list.paths);
    const std::size_t m = pr.list.paths.size();
    pr.p.resize(pr.table.size());
    pr.q.resize(pr.table.size());
    pr.state.resize(pr.table.size());
    pr.alive.assign(m, 1);
    pr.remaining.resize(m);
    for (std::size_t k = 0; k < m; ++k)
        pr.remaining[k] = std::uint16_t(pr.list.paths[k].size() - 1);

    // Edges that surely work or surely fail are applied before the first split.
    for (std::size_t e = 0; e < pr.table.size(); ++e) {
        const std::uint32_t j = EdgePosition(G, pr.table[e].u, pr.table[e].v);
        const double p = G.P[j], q = FailureOf(G, j);
        pr.p[e] = p;
        pr.q[e] = q;
        // An edge that fails with a q too small for p to show (p rounds to 1) is still uncertain.
        pr.state[e] = p == 0.0 ? Failed : q == 0.0 ? Working : Uncertain;
        for (auto k : pr.table[e].paths) {
            if (pr.state[e] == Failed) pr.alive[k] = 0;
            if (pr.state[e] == Working) --pr.remaining[k];
        }
    }
    pr.live = std::size_t(std::count(pr.alive.begin(), pr.alive.end(), 1));
    for (std::size_t k = 0; k < m; ++k)
        if (pr.alive[k] && pr.remaining[k] == 0) {
            pr.decided = true;
            pr.answer = Sure;
            return pr;
        }
    if (pr.live == 0) {
        pr.decided = true;
        pr.answer = Never;
    }
    return pr;
}

// The plain recursion: FactorWorks and FactorFails copy the arrays their branch changes.
class PlainFactoring {
public:
    PlainFactoring(const Problem& pr, FactoringStats& stats, Budget& budget)
        : pr_(pr), stats_(stats), budget_(budget) {}

    Chance Run() {
        auto state = pr_.state;
        auto alive = pr_.alive;
        auto remaining = pr_.remaining;
        return Split(alive, remaining, state, pr_.live);
    }

private:
    std::size_t Pivot(const std::vector<std::uint8_t>& state) const {
        for (std::size_t f = 0; f < state.size(); ++f)
            if (state[f] == Uncertain) return f;
        throw std::logic_error("factoring ran out of pivot edges");
    }

    Chance Split(const std::vector<std::uint8_t>& alive,
                 const std::vector<std::uint16_t>& remaining, std::vector<std::uint8_t>& state,
                 std::size_t live) {
        // Each level holds a copy of the arrays its branch changes.
        const HeldCharge charge(budget_, alive.size() + remaining.size() * 2 + state.size());
        const std::size_t f = Pivot(state);
        ++stats_.splits;
        budget_.Poll();
        state[f] = Working;
        const Chance works = FactorWorks(alive, remaining, state, live, f);
        state[f] = Failed;
        const Chance fails = FactorFails(alive, remaining, state, live, f);
        return SplitChance(works, fails, pr_.p[f], pr_.q[f]);
    }

    Chance FactorWorks(const std::vector<std::uint8_t>& alive, std::vector<std::uint16_t> remaining,
                       std::vector<std::uint8_t> state, std::size_t live, std::size_t e) {
        for (auto k : pr_.table[e].paths)
            if (alive[k] && --remaining[k] == 0) return Sure;
        return Split(alive, remaining, state, live);
    }

    Chance FactorFails(std::vector<std::uint8_t> alive, const std::vector<std::uint16_t>& remaining,
                       std::vector<std::uint8_t> state, std::size_t live, std::size_t e) {
        for (auto k : pr_.table[e].paths)
            if (alive[k]) {
                alive[k] = 0;
                --live;
            }
        if (live == 0) return Never;
        return Split(alive, remaining, state, live);
    }

    const Problem& pr_;
    FactoringStats& stats_;
    Budget& budget_;
};

// The memoised factoring.
//
// Pivots are taken in edge order, so at a split on pivot f every uncertain edge below f is fixed,
// and a live path still needs exactly its uncertain edges from f on. The sub-problem is therefore
// fixed by f and by the set of these remaining edge sets; paths whose remaining sets coincide act
// as one, and a set that contains another one never decides a branch before it, so it is dropped:
// the branches end at the same splits with the same values, and the double is the recursion's.
// Remaining sets are interned as linked suffixes (first edge, id of the rest), so a state
// is a sorted list of suffix ids and its lowest first edge is the next edge that matters.
// Uncertain edges below that one lie on no live path: both of their branches have the same value,
// and they are folded in with the same rounding the recursion applies.
class MemoFactoring {
public:
    MemoFactoring(const Problem& pr, const FactoringOptions& options, FactoringStats& stats,
                  Budget& budget)
        : stats_(stats), cacheBudget_(options.cacheBytes), budget_(budget) {
        std::vector<std::uint32_t> rank(pr.table.size(), 0);
        for (std::size_t e = 0; e < pr.table.size(); ++e)
            if (budget_.Poll(), pr.state[e] == Uncertain) {
                rank[e] = std::uint32_t(prob_.size());
                prob_.push_back(pr.p[e]);
                fail_.push_back(pr.q[e]);
            }
        // Uncertain edges of each live path, ascending.
        std::vector<std::vector<std::uint32_t>> edgesOf(pr.list.paths.size());
        for (std::size_t e = 0; e < pr.table.size(); ++e)
            if (pr.state[e] == Uncertain)
                for (auto k : pr.table[e].paths)
                    if (pr.alive[k]) edgesOf[k].push_back(rank[e]);
        for (auto& edges : edgesOf) {
            budget_.Poll();
            if (edges.empty()) continue;
            std::uint32_t id = None;
            for (auto it = edges.rbegin(); it != edges.rend(); ++it) id = Intern(*it, id);
            Reserve(start_, start_.size() + 1, budget_);
            start_.push_back(id);
        }
        std::sort(start_.begin(), start_.end());
        start_.erase(std::unique(start_.begin(), start_.end()), start_.end());
    }

    Chance Run() {
        Reserve(work_, start_.size(), budget_);
        work_.assign(start_.begin(), start_.end());
        const std::uint32_t g = LowestEdge(0, work_.size());
        return Fold(Evaluate(), 0, g);
    }

private:
    static constexpr std::uint32_t None = UINT32_MAX;
    // What a hash map entry of interned_ costs, node and bucket together.
    static constexpr std::size_t InternedEntryBytes = 48;

    struct Suffix {
        std::uint32_t edge;
        std::uint32_t rest;
        std::uint32_t length;
        std::uint64_t signature; // bit (edge % 64) for every edge: a quick subset filter
    };

    struct Frame {
        std::size_t begin, end; // the state's suffix ids in work_
        std::uint64_t hash;
        std::uint32_t edge; // pivot: the lowest first edge of the state
        std::uint8_t stage; // 0 works to do, 1 waiting for it, 2 fails to do, 3 waiting for it
        Chance works;
    };

    struct Slot {
        std::uint64_t hash = 0;
        std::size_t offset = 0;
        std::uint32_t length = 0; // 0 marks an empty slot (a state is never empty)
        Chance value;
    };

    std::uint32_t Intern(std::uint32_t edge, std::uint32_t rest) {
        const std::uint64_t key = std::uint64_t(edge) << 32 | rest;
        auto [it, inserted] = interned_.emplace(key, std::uint32_t(suffixes_.size()));
        if (inserted) {
            budget_.Charge(InternedEntryBytes);
            Reserve(suffixes_, suffixes_.size() + 1, budget_);
            const std::uint64_t bit = std::uint64_t(1) << (edge % 64);
            if (rest == None)
                suffixes_.push_back({edge, rest, 1, bit});
            else
                suffixes_.push_back(
                    {edge, rest, suffixes_[rest].length + 1, suffixes_[rest].signature | bit});
        }
        return it->second;
    }

    // Whether every edge of suffix a is an edge of suffix b.
    bool Within(std::uint32_t a, std::uint32_t b) const {
        if ((suffixes_[a].signature & ~suffixes_[b].signature) != 0) return false;
        while (a != None) {
            const Suffix& sa = suffixes_[a];
            while (b != None && suffixes_[b].edge < sa.edge && suffixes_[b].length > sa.length)
                b = suffixes_[b].rest;
            if (b == None || suffixes_[b].edge != sa.edge || suffixes_[b].length < sa.length)
                return false;
            a = sa.rest;
            b = suffixes_[b].rest;
        }
        return true;
    }

    std::uint32_t LowestEdge(std::size_t begin, std::size_t end) const {
        std::uint32_t g = None;
        for (std::size_t i = begin; i < end; ++i) g = std::min(g, suffixes_[work_[i]].edge);
        return g;
    }

    static std::uint64_t Hash(const std::uint32_t* ids, std::size_t count) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ count;
        for (std::size_t i = 0; i < count; ++i) {
            h ^= ids[i] + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            h *= 0xBF58476D1CE4E5B9ull;
        }
        return h ^ (h >> 31);
    }

    // Folds in the uncertain edges from..to-1 that no live path uses, innermost first.
    Chance Fold(Chance value, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t u = to; u > from; --u) {
            value = FoldChance(value, prob_[u - 1]);
            ++stats_.splits;
        }
        return value;
    }

    Chance Split(Chance works, Chance fails, std::uint32_t edge) const {
        return SplitChance(works, fails, prob_[edge], fail_[edge]);
    }

    const Slot* Find(std::uint64_t hash, std::size_t begin, std::size_t end) const {
        if (slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t length = std::uint32_t(end - begin);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.length == 0) return nullptr;
            if (slot.hash == hash && slot.length == length &&
                std::equal(work_.begin() + std::ptrdiff_t(begin),
                           work_.begin() + std::ptrdiff_t(end),
                           keys_.begin() + std::ptrdiff_t(slot.offset)))
                return &slot;
        }
    }

    void Store(std::uint64_t hash, std::size_t begin, std::size_t end, Chance value) {
        if (cacheFull_) return;
        const std::size_t length = end - begin;
        std::size_t capacity = slots_.size();
        if ((entries_ + 1) * 2 > capacity) capacity = std::max<std::size_t>(64, capacity * 2);
        const std::size_t need =
            capacity * sizeof(Slot) + (keys_.size() + length) * sizeof(std::uint32_t);
        // The cache keeps what it has once its own limit or the calculation's budget is reached.
        const std::size_t grow = need - std::min(need, charged_);
        if (need > cacheBudget_ || length >= UINT32_MAX || !budget_.Fits(grow)) {
            cacheFull_ = stats_.cacheFull = true;
            return;
        }
        budget_.Charge(grow);
        charged_ += grow;
        if (capacity != slots_.size()) Rehash(capacity);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].length != 0) i = (i + 1) & mask;
        slots_[i] = {hash, keys_.size(), std::uint32_t(length), value};
        keys_.insert(keys_.end(), work_.begin() + std::ptrdiff_t(begin),
                     work_.begin() + std::ptrdiff_t(end));
        ++entries_;
    }

    void Rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        const std::size_t mask = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.length == 0) continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].length != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    // Value of the split on the state held in work_ (its lowest first edge is the pivot), without
    // recursion: frames stand for the calls, and each child state is written after its parent's.
    Chance Evaluate() {
        std::vector<Frame> frames;
        bool returning = false; // a value is on its way back to the frame on top
        Chance value;
        std::uint32_t valueEdge = 0; // pivot at which that value was taken

        // Takes the state at work_[begin..]: from the cache, or as a new frame.
        auto open = [&](std::size_t begin) {
            const std::size_t end = work_.size();
            const std::uint64_t hash = Hash(work_.data() + begin, end - begin);
            const std::uint32_t edge = LowestEdge(begin, end);
            if (const Slot* slot = Find(hash, begin, end)) {
                ++stats_.cacheHits;
                work_.resize(begin);
                value = slot->value;
                valueEdge = edge;
                returning = true;
            } else {
                Reserve(frames, frames.size() + 1, budget_);
                frames.push_back({begin, end, hash, edge, 0, Never});
            }
        };
        auto close = [&](Chance result) {
            const Frame fr = frames.back();
            ++stats_.splits;
            Store(fr.hash, fr.begin, fr.end, result);
            frames.pop_back();
            work_.resize(fr.begin);
            value = result;
            valueEdge = fr.edge;
            returning = true;
        };

        open(0);
        while (true) {
            budget_.Poll();
            if (returning) {
                if (frames.empty()) return value;
                returning = false;
                Frame& fr = frames.back();
                const Chance branch = Fold(value, fr.edge + 1, valueEdge);
                if (fr.stage == 1) {
                    fr.works = branch;
                    fr.stage = 2;
                } else {
                    close(Split(fr.works, branch, fr.edge));
                }
                continue;
            }
            Frame& fr = frames.back();
            const std::size_t childBegin = work_.size();
            if (fr.stage == 0) {
                // Works: the pivot leaves every remaining set that starts with it. A set that
                // now contains one of the shortened sets can never decide anything and goes.
                bool complete = false;
                shortened_.clear();
                for (std::size_t i = fr.begin; i < fr.end && !complete; ++i) {
                    const Suffix sf = suffixes_[work_[i]];
                    if (sf.edge != fr.edge) continue;
                    if (sf.rest == None)
                        complete = true;
                    else {
                        Reserve(shortened_, shortened_.size() + 1, budget_);
                        shortened_.push_back(sf.rest);
                    }
                }
                if (complete) {
                    fr.works = Sure;
                    fr.stage = 2;
                    continue;
                }
                // A shortened set inside another set starts at one of that set's edges; with
                // many shortened sets, look them up by their first edge.
                auto byFirstEdge = [this](std::uint32_t a, std::uint32_t b) {
                    return suffixes_[a].edge < suffixes_[b].edge;
                };
                const bool indexed = shortened_.size() > 64;
                if (indexed) std::sort(shortened_.begin(), shortened_.end(), byFirstEdge);
                auto contained = [&](std::uint32_t id) {
                    if (!indexed)
                        return std::any_of(shortened_.begin(), shortened_.end(),
                                           [&](std::uint32_t r) { return Within(r, id); });
                    for (std::uint32_t e = id; e != None; e = suffixes_[e].rest) {
                        const auto range =
                            std::equal_range(shortened_.begin(), shortened_.end(), e, byFirstEdge);
                        for (auto r = range.first; r != range.second; ++r)
                            if (Within(*r, e)) return true;
                    }
                    return false;
                };
                for (std::size_t i = fr.begin; i < fr.end; ++i) {
                    budget_.Poll();
                    const std::uint32_t id = work_[i];
                    if (suffixes_[id].edge != fr.edge && !contained(id)) {
                        Reserve(work_, work_.size() + 1, budget_);
                        work_.push_back(id);
                    }
                }
                Reserve(work_, work_.size() + shortened_.size(), budget_);
                work_.insert(work_.end(), shortened_.begin(), shortened_.end());
                auto first = work_.begin() + std::ptrdiff_t(childBegin);
                std::sort(first, work_.end());
                work_.erase(std::unique(first, work_.end()), work_.end());
                fr.stage = 1;
            } else {
                // Fails: every path through the pivot dies.
                Reserve(work_, work_.size() + (fr.end - fr.begin), budget_);
                for (std::size_t i = fr.begin; i < fr.end; ++i)
                    if (suffixes_[work_[i]].edge != fr.edge) work_.push_back(work_[i]);
                if (work_.size() == childBegin) {
                    close(Split(fr.works, Never, fr.edge));
                    continue;
                }
                fr.stage = 3;
            }
            open(childBegin);
        }
    }

    FactoringStats& stats_;
    std::size_t cacheBudget_;
    Budget& budget_;
    bool cacheFull_ = false;
    std::size_t charged_ = 0;         // bytes of the cache charged to the budget
    std::vector<double> prob_, fail_; // reliability and failure probability per uncertain edge,
                                      // in pivot order
    std::vector<Suffix> suffixes_;
    std::unordered_map<std::uint64_t, std::uint32_t> interned_;
    std::vector<std::uint32_t> start_;
    std::vector<std::uint32_t> work_;
    std::vector<std::uint32_t> shortened_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> keys_;
    std::size_t entries_ = 0;
};

} // namespace

Chance FactorPaths(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                   const FactoringOptions& options, FactoringStats& st, std::uint16_t& longest) {
    longest = 0;
    Budget budget(options);
    const Problem pr = Prepare(G, s, t, D, budget);
    longest = pr.list.longest;
    if (pr.decided) return pr.answer;
    const auto uncertain = std::size_t(std::count(pr.state.begin(), pr.state.end(), Uncertain));
    Chance result;
    // A handful of uncertain edges costs the plain recursion less than setting up the cache.
    if (options.method == Method::Plain || uncertain <= options.smallFactoringEdges) {
        if (uncertain > PlainFactoringMaxEdges)
            throw std::length_error("the plain factoring takes at most " +
                                    std::to_string(PlainFactoringMaxEdges) +
                                    " uncertain edges on the paths");
        result = PlainFactoring(pr, st, budget).Run();
    } else {
        result = MemoFactoring(pr, options, st, budget).Run();
    }
    st.peakBytes = std::max(st.peakBytes, budget.peak());
    ++st.factoredBlocks;
    return result;
}

} // namespace rel
