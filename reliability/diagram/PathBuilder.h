// The frontier-based construction of the bounded s-t path diagrams.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/DiagramCommon.h"
#include "reliability/diagram/Zdd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace rel::diagram {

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
            st[0] = std::uint16_t(std::min<std::size_t>(w, rest_[0]));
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
        // rest_[i]: the length of the edges from level i on, the most a state there can still use.
        rest_.assign(m + 1, 0);
        for (std::size_t i = m; i-- > 0;) rest_[i] = rest_[i + 1] + seq_[i].length;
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
            unitLengths_ = unitLengths_ && seq_[i].length == 1;
        }
        const double cost = double(m) * double(width_) * double(n_ + m);
        exactDistances_ = cost <= 3e8;
        if (!exactDistances_)
            for (std::uint32_t i = 0; i < m; ++i) {
                auto& level = edgeLevel_[std::uint32_t(std::min(seq_[i].u, seq_[i].v)) << 16 |
                                         std::max(seq_[i].u, seq_[i].v)];
                level = std::max(level, i); // of parallel edges, the one left longest
            }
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

    // Distances (in length) between the frontier vertices using only the edges of level `from`
    // on, up to hi_: breadth first while every edge has length 1, by length buckets otherwise.
    void Distances(std::uint32_t from) {
        from_ = from;
        if (!exactDistances_) return;
        std::fill(dist_.begin(), dist_.end(), Far);
        std::vector<std::uint16_t> queue;
        for (std::uint16_t a = 0; a < width_; ++a) {
            const std::uint16_t x = slotVertex_[a];
            if (x == 0) continue;
            ++stamp_;
            mark_[x] = stamp_;
            depth_[x] = 0;
            if (unitLengths_) {
                queue.assign(1, x);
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
            } else {
                // Buckets by tentative distance; a vertex is settled when its bucket is reached
                // with its distance unchanged.
                buckets_.resize(std::size_t(hi_) + 1);
                for (auto& bucket : buckets_) bucket.clear();
                buckets_[0].push_back(x);
                for (std::size_t d = 0; d <= hi_; ++d)
                    for (std::size_t k = 0; k < buckets_[d].size(); ++k) {
                        const std::uint16_t y = buckets_[d][k];
                        if (depth_[y] != d) continue;
                        for (auto [z, level] : adj_[y]) {
                            if (level < from) continue;
                            const std::size_t dz = d + seq_[level].length;
                            if (dz > hi_ || (mark_[z] == stamp_ && depth_[z] <= dz)) continue;
                            mark_[z] = stamp_;
                            depth_[z] = std::uint16_t(dz);
                            buckets_[dz].push_back(z);
                        }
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
            if (st[0] < seq_[i].length) return Reject;
            const int da = Degree(mate[a]), db = Degree(mate[b]);
            if ((a < 2 && da > 0) || (b < 2 && db > 0) || da == 2 || db == 2) return Reject;
            if (da == 1 && mate[a] == b) return Reject; // would close a cycle
            const std::uint16_t ea = da == 0 ? a : mate[a], eb = db == 0 ? b : mate[b];
            if (da == 1) mate[a] = Interior;
            if (db == 1) mate[b] = Interior;
            mate[ea] = eb;
            mate[eb] = ea;
            st[0] = std::uint16_t(st[0] - seq_[i].length);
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
        st[0] = std::uint16_t(std::min<std::size_t>(st[0], rest_[i + 1]));
        if (!Admit(st)) return Reject;
        return Insert(st) + 2;
    }

    const std::vector<Edge>& seq_;
    std::size_t n_;
    std::uint16_t s_, t_, hi_;
    Budget& budget_;
    FactoringStats& stats_;

    std::vector<std::uint32_t> first_, last_;
    std::vector<std::size_t> rest_;
    std::vector<std::uint16_t> slotOf_, slotVertex_, free_, leaving_, open_;
    std::uint16_t width_ = 2, nextSlot_ = 2;
    std::size_t stride_ = 3;

    std::vector<std::vector<std::pair<std::uint16_t, std::uint32_t>>> adj_;
    bool exactDistances_ = true, unitLengths_ = true;
    std::vector<std::vector<std::uint16_t>> buckets_;
    std::unordered_map<std::uint32_t, std::uint32_t> edgeLevel_;
    std::vector<std::uint16_t> dist_;
    std::vector<std::uint32_t> mark_;
    std::vector<std::uint16_t> depth_;
    std::uint32_t stamp_ = 0, from_ = 0;

    std::vector<std::uint16_t> cur_, next_;
    std::size_t curCount_ = 0, nextCount_ = 0;
    std::vector<std::uint32_t> hash_;
};

// The root of the diagram of the s-t paths of at most D edges over seq (not empty), built into
// zdd; the builder's tables are freed before it returns.
inline std::uint32_t PathsWithin(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                 std::uint16_t t, std::uint16_t D, Zdd& zdd, Budget& budget,
                                 FactoringStats& stats) {
    const auto top = std::uint16_t(std::min<std::size_t>(D, TotalLength(seq)));
    PathBuilder builder(seq, n, s, t, top, budget, stats);
    return builder.Build(top, zdd).back();
}

// Runs work on a stack deep enough for the diagram operations.
inline void RunForLevels(std::size_t levels, const std::function<void()>& work) {
    if (const std::size_t stack = StackForLevels(levels))
        RunWithStack(stack, work);
    else
        work();
}

} // namespace rel::diagram
