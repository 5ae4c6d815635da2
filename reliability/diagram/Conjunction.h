// The probability that several settled path families all work at once: the conjunction of
// their structure functions, split edge by edge over the tuple of their diagram nodes.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/Contract.h"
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
#include <deque>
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

    // The tuple of settled families (Closure::Settle) as Value, Counts and Derivatives take it:
    // canonical, and without the families that others imply.
    Tuple Root(Tuple families) {
        Canonicalize(families);
        return Reduced(families, families, Fresh::Either);
    }

    // Probability that every family of the tuple (from Root) has some set whose edges all work,
    // and, summed on its own, that some family has none. Each split on an edge is rounded as
    // the factoring rounds it; edges no family holds are never split.
    Chance Value(const Tuple& tuple) {
        std::uint32_t state;
        return Solve(tuple, state);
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
    // family of the tuple (from Root) works, for k = 0..(links of those levels).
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
    // Where the families of a split may stand in an implication that Reduced looks for.
    enum class Fresh {
        Either,   // anywhere (the root: every family counts as fresh)
        Implied,  // only as the implied one: the working child
        Implying, // only as the implying one: the failing child
    };

    static void Canonicalize(Tuple& families) {
        if (std::find(families.begin(), families.end(), Bottom) != families.end()) {
            families.assign(1, Bottom);
            return;
        }
        std::sort(families.begin(), families.end());
        families.erase(std::unique(families.begin(), families.end()), families.end());
        families.erase(std::remove(families.begin(), families.end(), Top), families.end());
    }

    // Value of a reduced tuple; state is its number in the memo, or one of the outcomes'.
    Chance Solve(const Tuple& tuple, std::uint32_t& state) {
        if (tuple.empty()) {
            state = SureState;
            return Sure;
        }
        if (tuple.front() == Bottom) {
            state = NeverState;
            return Never;
        }
        if ((state = states_.Find(tuple)) != TupleTable::Missing) return values_[state];
        return Compute(tuple, state);
    }

    // Value of a reduced tuple that the memo does not know, split on its first edge. Both
    // children are made before either is evaluated and their slots in the memo prefetched, so
    // that the failing child's slot is on its way while the working child is evaluated.
    Chance Compute(const Tuple& tuple, std::uint32_t& state) {
        budget_.Poll();
        const std::uint32_t var = TopVar(tuple);
        if (depth_ == failsAt_.size()) {
            failsAt_.emplace_back();
            freshAt_.emplace_back();
        }
        Tuple& failing = failsAt_[depth_];
        Tuple& failingFresh = freshAt_[depth_];
        MakeChild(tuple, var, true, child_, fresh_);
        states_.Prefetch(child_);
        MakeChild(tuple, var, false, failing, failingFresh);
        states_.Prefetch(failing);
        ++depth_;
        struct Back {
            std::size_t& depth;
            ~Back() { --depth; }
        } back{depth_};
        std::uint32_t works, fails;
        const Chance a = ValueOfChild(child_, fresh_, Fresh::Implied, works);
        const Chance b = ValueOfChild(failing, failingFresh, Fresh::Implying, fails);
        const Chance r = SplitChance(a, b, seq_[var].p, seq_[var].q);
        ++stats_.splits;
        state = states_.Add(tuple);
        values_.push_back(r);
        if (recordVisits_) visited_.push_back({state, works, fails, var}); // after its children
        return r;
    }

    // Value of a child tuple in canonical form, fresh the families its split changed (role:
    // which child it is, for Reduced); child is read before anything else is evaluated. The
    // memo is asked under the canonical form first, which spares the test for implied families
    // wherever it knows the child (two children in five on a backbone); a child that drops
    // implied families is then remembered under that form too, except when visits are
    // recorded, whose states must each be split once.
    Chance ValueOfChild(const Tuple& child, const Tuple& fresh, Fresh role, std::uint32_t& state) {
        if (child.empty() || child.front() == Bottom) return Solve(child, state);
        if ((state = states_.Find(child)) != TupleTable::Missing) return values_[state];
        const Tuple reduced = Reduced(child, fresh, role);
        if (reduced.size() == child.size()) return Compute(reduced, state);
        const Tuple canonical = child;
        const Chance r = Solve(reduced, state);
        if (!recordVisits_) {
            states_.Add(canonical);
            values_.push_back(r);
        }
        return r;
    }

    // The child of parent with the edge at level var working or failing, in canonical form.
    // Working, the edge leaves every set of a family whose first edge it is (the high child
    // joins the low one, whose sets that hold one of them go); failing, those sets go. fresh
    // gets the families that the split changed.
    void MakeChild(const Tuple& parent, std::uint32_t var, bool works, Tuple& child, Tuple& fresh) {
        child.clear();
        fresh.clear();
        for (std::uint32_t f : parent) {
            if (zdd_.Var(f) != var) {
                child.push_back(f);
                continue;
            }
            const Zdd::Node nd = zdd_[f];
            child.push_back(works ? zdd_.Works(nd) : nd.lo);
            fresh.push_back(child.back());
        }
        Canonicalize(child);
    }

    struct TupleHash {
        std::size_t operator()(const Tuple& tuple) const { return TupleTable::Hash(tuple); }
    };

    // A family implied by another (each of whose sets holds one of its sets) adds nothing to
    // the conjunction: dropping it lets states that differ only there meet. Only pairs with a
    // family of `fresh` (those the split made) are tested: two families that both come
    // unchanged from a reduced tuple imply neither one the other. Nor can the others:
    // - failing, a fresh family F' has some of the sets of F, so that an unchanged H whose
    //   every set held one of F' would have implied F already;
    // - working, every set of F less the edge holds one of F', so that an F' whose every set
    //   held one of an unchanged G would have made F imply G already.
    Tuple Reduced(Tuple tuple, const Tuple& fresh, Fresh role) {
        if (tuple.size() < 2 || tuple.front() == Bottom) return tuple;
        implied_.assign(tuple.size(), 0);
        isFresh_.resize(tuple.size());
        for (std::size_t j = 0; j < tuple.size(); ++j)
            isFresh_[j] = std::find(fresh.begin(), fresh.end(), tuple[j]) != fresh.end();
        auto tested = [&](std::size_t i, std::size_t j) {
            switch (role) {
            case Fresh::Implied:
                return bool(isFresh_[j]);
            case Fresh::Implying:
                return bool(isFresh_[i]);
            default:
                return isFresh_[i] || isFresh_[j];
            }
        };
        for (std::size_t j = 0; j < tuple.size(); ++j)
            for (std::size_t i = 0; i < tuple.size() && !implied_[j]; ++i)
                if (i != j && !implied_[i] && tested(i, j) && zdd_.Covers(tuple[i], tuple[j]))
                    implied_[j] = 1;
        Tuple out;
        for (std::size_t j = 0; j < tuple.size(); ++j)
            if (!implied_[j]) out.push_back(tuple[j]);
#if REL_CHECKS
        for (std::uint32_t f : out)
            for (std::uint32_t g : out)
                REL_ENSURE(f == g || !zdd_.Covers(f, g), "the pairs left untested imply nothing");
#endif
        return out;
    }

    std::uint32_t TopVar(const Tuple& tuple) const {
        std::uint32_t var = TerminalVar;
        for (std::uint32_t f : tuple) var = std::min(var, zdd_.Var(f));
        return var;
    }

    // The reduced tuples after the first edge of tuple works and fails; returns that edge's
    // level.
    std::uint32_t Split(const Tuple& tuple, Tuple& works, Tuple& fails) {
        const std::uint32_t var = TopVar(tuple);
        MakeChild(tuple, var, true, works, fresh_);
        works = Reduced(works, fresh_, Fresh::Implied);
        MakeChild(tuple, var, false, fails, fresh_);
        fails = Reduced(fails, fresh_, Fresh::Implying);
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

    // The numbers of the two outcomes, beside those of the memo's states.
    static constexpr std::uint32_t SpecialStates = TupleTable::Missing - 2,
                                   SureState = SpecialStates, NeverState = SpecialStates + 1;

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
    Tuple works_, fails_, child_, fresh_; // scratch of Split and Compute
    std::deque<Tuple> failsAt_, freshAt_; // Compute's failing children by depth (references stay)
    std::size_t depth_ = 0;
    std::vector<char> implied_, isFresh_; // scratch of Reduced
    TupleTable states_;                   // the memo of Value: a number for each state's tuple
    Chunked<Chance> values_;              // and its value, by that number
    std::unordered_map<Tuple, std::vector<mpz_class>, TupleHash> counts_;
    std::optional<LinkRows> rows_; // for Counts
};

} // namespace rel::diagram
