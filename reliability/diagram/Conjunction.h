// The probability that several settled path families all work at once: the conjunction of
// their structure functions, split edge by edge over the tuple of their diagram nodes.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/Chunked.h"
#include "reliability/diagram/Closure.h"
#include "reliability/diagram/DiagramCommon.h"
#include "reliability/diagram/LinkRows.h"
#include "reliability/diagram/TupleTable.h"
#include "reliability/diagram/Zdd.h"

#include <gmpxx.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rel::diagram {

class Conjunction {
public:
    // A conjunction's state: the families still to be met, sorted, each once, none Top. A
    // family that is Bottom makes the whole Bottom, kept as the one-element tuple {Bottom}.
    using Tuple = std::vector<std::uint32_t>;

    Conjunction(Zdd& zdd, const std::vector<Edge>& seq, Budget& budget, FactoringStats& stats)
        : zdd_(zdd), seq_(seq), budget_(budget), stats_(stats), states_(budget), values_(budget) {}
    Conjunction(const Conjunction&) = delete;
    Conjunction& operator=(const Conjunction&) = delete;
    ~Conjunction() { budget_.Release(charged_); }

    // The tuple of settled families (Closure::Settle) in canonical form.
    static Tuple Canonical(Tuple families) {
        if (std::find(families.begin(), families.end(), Bottom) != families.end()) return {Bottom};
        std::sort(families.begin(), families.end());
        families.erase(std::unique(families.begin(), families.end()), families.end());
        families.erase(std::remove(families.begin(), families.end(), Top), families.end());
        return families;
    }

    // Probability that every family of the canonical tuple has some set whose edges all work,
    // and, summed on its own, that some family has none. Each split on an edge is rounded as
    // the factoring rounds it; edges no family holds are never split.
    Chance Value(const Tuple& tuple) {
        if (tuple.empty()) return Sure;
        if (tuple.front() == Bottom) return Never;
        if (const std::uint32_t found = states_.Find(tuple); found != TupleTable::Missing)
            return values_[found];
        budget_.Poll();
        const std::uint32_t var = Split(tuple, works_, fails_);
        const Tuple works = works_, fails = fails_;
        const Chance a = Value(works);
        const Chance b = Value(fails);
        const Chance r = SplitChance(a, b, seq_[var].p, seq_[var].q);
        ++stats_.splits;
        const std::uint32_t id = states_.Add(tuple);
        values_.push_back(r);
        if (recordVisits_) // after every state below it
            visited_.push_back({id, State(works), State(fails), var});
        return r;
    }

    // Keep the states in the order Value leaves them, for Derivatives.
    void RecordVisits() { recordVisits_ = true; }

    // The derivative of the value of `tuple` (evaluated by Value with visits recorded) by each
    // level's p: over the states, the chance of reaching the state from the tuple (down the
    // works branch with WorksChance, the fails branch with q) times Q(fails) - Q(works)
    // (FailureDrop), summed per level. Levels no state splits on get 0.
    std::vector<double> Derivatives(const Tuple& tuple) {
        std::vector<double> out(seq_.size(), 0.0);
        const std::uint32_t root = states_.Find(tuple);
        if (root == TupleTable::Missing) return out;
        auto value = [&](std::uint32_t state) {
            return state == SureState ? Sure : state == NeverState ? Never : values_[state];
        };
        // The chance of reaching each state from the root; one that stays 0 adds nothing.
        const std::size_t reachBytes = states_.size() * sizeof(long double);
        budget_.Charge(reachBytes);
        std::vector<long double> reach(states_.size(), 0.0L);
        reach[root] = 1.0L;
        std::vector<long double> sum(seq_.size(), 0.0L);
        for (auto it = visited_.rbegin(); it != visited_.rend(); ++it) {
            const long double chance = reach[it->self];
            if (chance == 0.0L) continue;
            budget_.Poll();
            sum[it->var] += chance * FailureDrop(value(it->works), value(it->fails));
            if (it->works < SpecialStates)
                reach[it->works] += chance * WorksChance(seq_[it->var].p, seq_[it->var].q);
            if (it->fails < SpecialStates) reach[it->fails] += chance * seq_[it->var].q;
        }
        budget_.Release(reachBytes);
        for (std::size_t e = 0; e < sum.size(); ++e)
            out[e] = double(std::clamp(sum[e], 0.0L, 1.0L));
        return out;
    }

    // Number of assignments of the levels from..end with k working links under which every
    // family of the canonical tuple works, for k = 0..(links of those levels).
    std::vector<mpz_class> Counts(const Tuple& tuple, std::uint32_t from) {
        if (!rows_) rows_.emplace(seq_);
        if (tuple.empty()) return rows_->All(from);
        if (tuple.front() == Bottom) return std::vector<mpz_class>(rows_->From(from) + 1);
        const std::uint32_t var = TopVar(tuple);
        const std::vector<mpz_class>& below = CountsAt(tuple);
        std::vector<mpz_class> out(rows_->From(from) + 1);
        std::copy(below.begin(), below.end(), out.begin());
        // Levels skipped between from and the tuple's first edge are free.
        rows_->Free(out, from, var, [this] { budget_.Poll(); });
        return out;
    }

private:
    struct TupleHash {
        std::size_t operator()(const Tuple& tuple) const { return TupleTable::Hash(tuple); }
    };

    // A family implied by another (each of whose sets holds one of its sets) adds nothing to
    // the conjunction: dropping it lets states that differ only there meet.
    Tuple Reduced(Tuple tuple) {
        if (tuple.size() < 2 || tuple.front() == Bottom) return tuple;
        std::vector<char> implied(tuple.size(), 0);
        for (std::size_t j = 0; j < tuple.size(); ++j)
            for (std::size_t i = 0; i < tuple.size() && !implied[j]; ++i)
                if (i != j && !implied[i] && zdd_.Covers(tuple[i], tuple[j])) implied[j] = 1;
        Tuple out;
        for (std::size_t j = 0; j < tuple.size(); ++j)
            if (!implied[j]) out.push_back(tuple[j]);
        return out;
    }

    std::uint32_t TopVar(const Tuple& tuple) const {
        std::uint32_t var = TerminalVar;
        for (std::uint32_t f : tuple) var = std::min(var, zdd_.Var(f));
        return var;
    }

    // The tuples after the first edge of tuple works and fails; returns that edge's level.
    // Working, the edge leaves every set of a family whose first edge it is (the high child
    // joins the low one, whose sets that hold one of them go); failing, those sets go.
    std::uint32_t Split(const Tuple& tuple, Tuple& works, Tuple& fails) {
        const std::uint32_t var = TopVar(tuple);
        works.clear();
        fails.clear();
        for (std::uint32_t f : tuple) {
            if (zdd_.Var(f) != var) {
                works.push_back(f);
                fails.push_back(f);
                continue;
            }
            const Zdd::Node nd = zdd_[f];
            works.push_back(zdd_.Works(nd));
            fails.push_back(nd.lo);
        }
        works = Reduced(Canonical(std::move(works)));
        fails = Reduced(Canonical(std::move(fails)));
        return var;
    }

    const std::vector<mpz_class>& CountsAt(const Tuple& tuple) {
        if (auto found = counts_.find(tuple); found != counts_.end()) return found->second;
        budget_.Poll();
        const std::uint32_t var = Split(tuple, works_, fails_);
        const Tuple works = works_, fails = fails_;
        const std::vector<mpz_class> a = Counts(works, var + 1);
        std::vector<mpz_class> out = Counts(fails, var + 1);
        out.resize(rows_->From(var) + 1);
        rows_->AddWorking(out, a, var, [this] { budget_.Poll(); });
        std::size_t bytes = 64;
        for (const auto& c : out) bytes += sizeof(mpz_class) + mpz_size(c.get_mpz_t()) * 8;
        ++stats_.splits;
        return Remember(counts_, tuple, std::move(out), bytes);
    }

    template <typename Map, typename Value>
    const Value& Remember(Map& map, const Tuple& tuple, Value value, std::size_t extra) {
        const std::size_t bytes = 96 + tuple.size() * sizeof(std::uint32_t) + extra;
        budget_.Charge(bytes);
        charged_ += bytes;
        return map.emplace(tuple, std::move(value)).first->second;
    }

    // A state's number in the memo, or one of the two outcomes'.
    static constexpr std::uint32_t SpecialStates = TupleTable::Missing - 2,
                                   SureState = SpecialStates, NeverState = SpecialStates + 1;
    std::uint32_t State(const Tuple& tuple) const {
        if (tuple.empty()) return SureState;
        if (tuple.front() == Bottom) return NeverState;
        return states_.Find(tuple);
    }

    struct Visit {
        std::uint32_t self, works, fails, var;
    };
    bool recordVisits_ = false;
    std::vector<Visit> visited_;

    Zdd& zdd_;
    const std::vector<Edge>& seq_;
    Budget& budget_;
    FactoringStats& stats_;
    std::size_t charged_ = 0;
    Tuple works_, fails_;    // scratch of Split
    TupleTable states_;      // the memo of Value: a number for each state's tuple
    Chunked<Chance> values_; // and its value, by that number
    std::unordered_map<Tuple, std::vector<mpz_class>, TupleHash> counts_;
    std::optional<LinkRows> rows_; // for Counts
};

} // namespace rel::diagram
