// The evaluators of a path diagram: the probability of its upward closure, the longest path and
// the exact counts of the reliability polynomial.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/Contract.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/DiagramCommon.h"
#include "reliability/diagram/LinkRows.h"
#include "reliability/diagram/Zdd.h"

#include <gmpxx.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rel::diagram {

// Adds the statistics of one closure run (a part, or a second thread's share) to those of the
// whole: counts add up, the widest frontier and the largest memory are kept.
inline void AddRunStats(FactoringStats& into, const FactoringStats& part) {
    into.splits += part.splits;
    into.states += part.states;
    into.nodes += part.nodes;
    into.frontier = std::max(into.frontier, part.frontier);
    into.closureNodes += part.closureNodes;
    into.cacheLookups += part.cacheLookups;
    into.cacheFound += part.cacheFound;
    into.uniqueLookups += part.uniqueLookups;
    into.uniqueFound += part.uniqueFound;
    into.peakBytes = std::max(into.peakBytes, part.peakBytes);
}

// ---------------------------------------------------------------------------------------------
// Probability of the upward closure

class Closure {
public:
    Closure(Zdd& zdd, const std::vector<Edge>& seq, Budget& budget, FactoringStats& stats)
        : zdd_(zdd), seq_(seq), budget_(budget), stats_(stats) {
        for (const Edge& e : seq) hasCertain_ = hasCertain_ || e.q == 0.0;
    }
    Closure(const Closure&) = delete;
    Closure& operator=(const Closure&) = delete;
    ~Closure() { StopHelper(); }

    // The family with the edges of reliability 0 and 1 applied and only minimal sets kept.
    std::uint32_t Settle(std::uint32_t f) {
        const std::uint32_t r = Restrict(f);
        return hasCertain_ ? Minimal(r) : r;
    }

    // Largest total length of a set of f (0 for Top; f is not Bottom).
    std::uint16_t Longest(std::uint32_t f) {
        if (f < 2) return 0;
        Grow(longest_, std::uint16_t(UINT16_MAX));
        if (longest_[f] != UINT16_MAX) return longest_[f];
        const Zdd::Node nd = zdd_[f];
        std::uint16_t r = std::uint16_t(Longest(nd.hi) + seq_[nd.var].length);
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
            if (onSet[u] && seq_[u].p != 0.0 && seq_[u].q != 0.0) fold_.push_back(u);
        ++epoch_;
    }

    // Probability that some set of the settled family f has all its edges working, with the
    // fold levels before f's first edge applied; and, summed on its own, that none does. A stop
    // requested before it returns ends the run with CalculationCancelled, even where the second
    // thread finished the work before this one polled again.
    Chance Value(std::uint32_t f) {
        if (f < 2) return f == Top ? Sure : Never;
        root_ = f;
        if (shared_) StartHelper(); // a value after the first: the second thread from the start
        const Chance value = Probability(main_, f);
        StopHelper();
        budget_.PollNow();
        return Fold(main_, value, 0, zdd_.Var(f));
    }

    // Importance of every level for the family f, whose value Probability has given: the
    // derivative of the probability by the level's p, dR/dp_e = R(p_e = 1) - R(p_e = 0), summed
    // over the nodes of the level as the chance of reaching the node from f (down the works branch
    // with WorksChance, the fails branch with q) times Q(fails) - Q(works) (FailureDrop). Levels f
    // never reaches get 0. One pass over the nodes below f, parents before children.
    std::vector<double> Derivatives(std::uint32_t f) { return Derivatives({{f, 1.0L}}); }

    // The same for the sum of the families' probabilities with the given weights (not negative),
    // every family's value given by Probability: each root starts with its weight as the chance
    // of reaching it, and the sum is clamped to [0, 1] (a caller's weights add up to at most 1).
    std::vector<double>
    Derivatives(const std::vector<std::pair<std::uint32_t, long double>>& roots) {
        std::vector<double> out(seq_.size(), 0.0);
        bool any = false;
        for (const auto& [f, weight] : roots) any = any || (f >= 2 && weight > 0.0L);
        if (!any) return out;
        // The nodes below the roots, each after its children, in an order of their own (either
        // thread may have evaluated a node), so that the sums do not depend on the threads; the
        // chance of reaching each, by its place in that order.
        constexpr std::uint32_t Unseen = UINT32_MAX, Open = UINT32_MAX - 1;
        std::vector<std::uint32_t> place(zdd_.size(), Unseen), visited;
        HeldCharge held(budget_, place.size() * sizeof(std::uint32_t));
        std::vector<std::pair<std::uint32_t, int>> stack;
        for (const auto& [f, weight] : roots) {
            if (f < 2 || place[f] != Unseen) continue;
            stack.emplace_back(f, 0);
            while (!stack.empty()) {
                auto& [g, step] = stack.back();
                if (step < 2) {
                    const std::uint32_t child = step++ == 0 ? worksChild_[g] : zdd_[g].lo;
                    place[g] = Open;
                    if (child >= 2 && place[child] == Unseen) stack.emplace_back(child, 0);
                    continue;
                }
                REL_ENSURE(std::atomic_ref(memoEpoch_[g]).load() == epoch_,
                           "every node below a root has its value");
                place[g] = std::uint32_t(visited.size());
                visited.push_back(g);
                stack.pop_back();
                budget_.Poll();
            }
        }
        held.Add(visited.size() * (sizeof(long double) + sizeof(std::uint32_t)));
        std::vector<long double> reach(visited.size(), 0.0L);
        for (const auto& [f, weight] : roots)
            if (f >= 2 && weight > 0.0L) reach[place[f]] += weight;
        auto value = [&](std::uint32_t g) { return g < 2 ? (g == Top ? Sure : Never) : memo_[g]; };
        std::vector<long double> sum(seq_.size(), 0.0L);
        for (std::size_t at = visited.size(); at-- > 0;) {
            const long double chance = reach[at];
            if (chance == 0.0L) continue;
            budget_.Poll();
            const std::uint32_t node = visited[at], works = worksChild_[node];
            const std::uint32_t var = zdd_.Var(node), lo = zdd_[node].lo;
            sum[var] += chance * FailureDrop(value(works), value(lo));
            if (works >= 2) reach[place[works]] += chance * WorksChance(seq_[var].p, seq_[var].q);
            if (lo >= 2) reach[place[lo]] += chance * seq_[var].q;
        }
        for (std::size_t e = 0; e < sum.size(); ++e)
            out[e] = double(std::clamp(sum[e], 0.0L, 1.0L));
        return out;
    }

    // Number of assignments of the levels from..end with k working links that make some set of
    // the settled family g work, for k = 0..(links of those levels). Each level is one edge of
    // the graph, standing for its `links` parallel links: the sequence is not reduced (every
    // length 1).
    std::vector<mpz_class> Counts(std::uint32_t g, std::uint32_t from) {
        if (!rows_) rows_.emplace(seq_);
        if (g == Bottom) return std::vector<mpz_class>(rows_->From(from) + 1);
        if (g == Top) return rows_->All(from);
        // Levels skipped between from and g's edge are free.
        // The row below comes first, so that no level holds its row while deeper ones recurse.
        const std::vector<mpz_class>& below = CountsAt(g);
        std::vector<mpz_class> out(rows_->From(from) + 1);
        std::copy(below.begin(), below.end(), out.begin());
        rows_->Free(out, from, zdd_.Var(g), [this] { budget_.Poll(); });
        return out;
    }

private:
    const std::vector<mpz_class>& CountsAt(std::uint32_t f) {
        if (auto found = counts_.find(f); found != counts_.end()) return found->second;
        budget_.Poll();
        const Zdd::Node nd = zdd_[f];
        const std::uint32_t works = zdd_.Works(nd);
        const std::vector<mpz_class> a = Counts(works, nd.var + 1);
        // `a` is held while the other branch recurses, at every level of a deep diagram.
        std::size_t heldBytes = 0;
        for (const auto& c : a) heldBytes += sizeof(mpz_class) + mpz_size(c.get_mpz_t()) * 8;
        const HeldCharge held(budget_, heldBytes);
        std::vector<mpz_class> out = Counts(nd.lo, nd.var + 1);
        out.resize(rows_->From(nd.var) + 1);
        rows_->AddWorking(out, a, nd.var, [this] { budget_.Poll(); });
        std::size_t bytes = 64;
        for (const auto& c : out) bytes += sizeof(mpz_class) + mpz_size(c.get_mpz_t()) * 8;
        budget_.Charge(bytes);
        return counts_.emplace(f, std::move(out)).first->second;
    }

    template <typename T> void Grow(Chunked<T>& v, T fill) {
        if (v.size() < zdd_.size()) v.resize(zdd_.size(), fill);
    }

    std::uint32_t Restrict(std::uint32_t f) {
        if (f < 2) return f;
        Grow(restricted_, std::uint32_t(UINT32_MAX));
        if (restricted_[f] != UINT32_MAX) return restricted_[f];
        budget_.Poll();
        const Zdd::Node nd = zdd_[f];
        const std::uint32_t lo = Restrict(nd.lo), hi = Restrict(nd.hi);
        // An edge that fails with some q > 0 stays, even where its p rounds to 1.
        const std::uint32_t r = seq_[nd.var].p == 0.0   ? lo
                                : seq_[nd.var].q == 0.0 ? zdd_.Union(lo, hi)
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

    // A thread evaluating the closure: the view of the diagram it works through, where it
    // counts its splits, and which branch it takes first.
    struct Worker {
        Zdd& zdd;
        FactoringStats& stats;
        bool worksFirst;
    };

    Chance Fold(Worker& w, Chance value, std::uint32_t from, std::uint32_t to) {
        auto first = std::lower_bound(fold_.begin(), fold_.end(), from);
        auto last = std::lower_bound(first, fold_.end(), to);
        for (auto u = last; u != first;) {
            --u;
            value = FoldChance(value, seq_[*u].p);
            ++w.stats.splits;
        }
        return value;
    }

    Chance Branch(Worker& w, std::uint32_t g, std::uint32_t var) {
        if (g < 2) return g == Top ? Sure : Never;
        return Fold(w, Probability(w, g), var + 1, zdd_.Var(g));
    }

    // f is settled: its sets are minimal and every edge on them is uncertain. Working, the
    // edge leaves every set that holds it (the high child joins the low one, whose sets that
    // contain one of them go); failing, those sets go. A node's value depends on the node
    // alone, so whichever thread stores it first stores the same bits: the epoch is written
    // after the value and read before it.
    Chance Probability(Worker& w, std::uint32_t f) {
        if (!shared_) Grow(memoEpoch_, std::uint32_t(0));
        if (std::atomic_ref(memoEpoch_[f]).load(std::memory_order_acquire) == epoch_)
            return Load(memo_[f]);
        w.zdd.Poll();
        const Zdd::Node nd = w.zdd[f];
        std::uint32_t works = Bottom;
        Chance a, b;
        if (w.worksFirst) {
            works = w.zdd.Works(nd);
            a = Branch(w, works, nd.var);
            b = Branch(w, nd.lo, nd.var);
        } else {
            b = Branch(w, nd.lo, nd.var);
            works = w.zdd.Works(nd);
            a = Branch(w, works, nd.var);
        }
        const Chance r = SplitChance(a, b, seq_[nd.var].p, seq_[nd.var].q);
        ++w.stats.splits;
        if (&w == &main_) {
            // Once each (folded levels and the second thread's count may step past the mark).
            if (watchAt_ && stats_.splits >= watchAt_) {
                watchAt_ = 0;
                watch_();
            }
            if (shareAt_ && stats_.splits >= shareAt_) {
                shareAt_ = 0;
                StartHelper();
            }
            if (helpWanted_ && helpWanted_->load(std::memory_order_relaxed)) {
                helpWanted_ = nullptr;
                helperThreads_ = 2;
                StartHelper();
            }
        }
        if (!shared_) {
            Grow(memoEpoch_, std::uint32_t(0));
            Grow(memo_, Never);
            if (recordVisits_) Grow(worksChild_, Bottom);
        }
        if (recordVisits_) std::atomic_ref(worksChild_[f]).store(works, std::memory_order_relaxed);
        std::atomic_ref(memo_[f].r).store(r.r, std::memory_order_relaxed);
        std::atomic_ref(memo_[f].q).store(r.q, std::memory_order_relaxed);
        std::atomic_ref(memoEpoch_[f]).store(epoch_, std::memory_order_release);
        return r;
    }

    static Chance Load(Chance& c) {
        return {std::atomic_ref(c.r).load(std::memory_order_relaxed),
                std::atomic_ref(c.q).load(std::memory_order_relaxed)};
    }

    // A second thread starts on the value being worked out, taking the failing branch first
    // where this one takes the working one, so that the two meet rather than follow each other.
    void StartHelper() {
        if (helperThreads_ < 2 || helper_ || root_ < 2) return;
        if (!shared_) {
            // The per-node tables grow with the blocks of ids from here on, under the diagram's
            // lock, and never move what is there.
            Grow(memoEpoch_, std::uint32_t(0));
            Grow(memo_, Never);
            memoEpoch_.ReserveChunks(std::size_t(UINT32_MAX) + 1);
            memo_.ReserveChunks(std::size_t(UINT32_MAX) + 1);
            if (recordVisits_) {
                Grow(worksChild_, Bottom);
                worksChild_.ReserveChunks(std::size_t(UINT32_MAX) + 1);
            }
            zdd_.Share([this](std::size_t count) {
                memoEpoch_.resize(count, 0);
                memo_.resize(count, Never);
                if (recordVisits_) worksChild_.resize(count, Bottom);
            });
            shared_ = true;
        }
        helperStop_.store(false);
        const std::uint32_t root = root_;
        const std::size_t cacheEntries = zdd_.CacheEntries();
        try {
            helper_ = std::make_unique<StackThread>(
                std::max(StackForLevels(seq_.size()), std::size_t(8) << 20),
                [this, root, cacheEntries] {
                    FactoringStats stats;
                    Zdd view(zdd_, helperStop_, cacheEntries);
                    Worker w{view, stats, false};
                    try {
                        Probability(w, root);
                    } catch (...) {
                        // Stopped, or short of memory: the owner finishes alone, and meets
                        // any such limit itself.
                    }
                    view.Report(stats);
                    helperStats_ = stats;
                });
        } catch (const std::system_error&) {
            // No second thread: this one goes on alone.
        }
    }

    // Stops the second thread, if any, and counts its work.
    void StopHelper() noexcept {
        if (!helper_) return;
        helperStop_.store(true);
        helper_.reset(); // waits
        AddRunStats(stats_, helperStats_);
        helperStats_ = {};
    }

    Zdd& zdd_;
    const std::vector<Edge>& seq_;
    Budget& budget_;
    FactoringStats& stats_;
    bool hasCertain_ = false;
    Chunked<std::uint32_t> restricted_{budget_}, minimal_{budget_};
    Chunked<std::uint16_t> longest_{budget_};
    std::vector<std::uint32_t> fold_; // levels folded in where the diagram skips them
    Chunked<std::uint32_t> memoEpoch_{budget_};
    Chunked<Chance> memo_{budget_};
    std::uint32_t epoch_ = 1;
    std::unordered_map<std::uint32_t, std::vector<mpz_class>> counts_;
    std::optional<LinkRows> rows_; // for Counts

public:
    // Keep the working children that Derivatives needs (before the first Value).
    void RecordVisits() { recordVisits_ = true; }
    // Calls watch once, when this closure has made `at` splits (it may throw to end the run).
    void Watch(std::uint64_t at, std::function<void()> watch) {
        watchAt_ = stats_.splits + at;
        watch_ = std::move(watch);
    }
    // Once this closure has made `at` splits, and when threads is 2 or more, a second thread
    // joins the evaluation of each value from then on (the same bits; the splits then count
    // the work of both, so that they vary from run to run).
    void ShareAfter(std::uint64_t at, unsigned threads) {
        shareAt_ = stats_.splits + at;
        helperThreads_ = threads;
    }

    // Once wanted is set (by another thread, which has nothing left to do), a second thread
    // joins the evaluation of each value from then on, as with ShareAfter. Precondition: wanted
    // outlives the closure.
    void HelpWhen(const std::atomic<bool>& wanted) { helpWanted_ = &wanted; }

private:
    std::uint64_t shareAt_ = 0; // in stats_.splits; 0: never
    const std::atomic<bool>* helpWanted_ = nullptr;
    Worker main_{zdd_, stats_, true};
    std::uint32_t root_ = Bottom; // the value being worked out
    unsigned helperThreads_ = 1;
    bool shared_ = false;
    std::atomic<bool> helperStop_{false};
    std::unique_ptr<StackThread> helper_;
    FactoringStats helperStats_;
    bool recordVisits_ = false;
    std::uint64_t watchAt_ = 0; // in stats_.splits; 0: never
    std::function<void()> watch_;
    Chunked<std::uint32_t> worksChild_{budget_}; // each evaluated node's working child
};

} // namespace rel::diagram
