#include "reliability/diagram/Conditioning.h"

#include "reliability/Contract.h"
#include "reliability/Threads.h"
#include "reliability/diagram/Closure.h"
#include "reliability/diagram/EdgeOrders.h"
#include "reliability/diagram/PathBuilder.h"
#include "reliability/diagram/Zdd.h"

#include <algorithm>
#include <optional>
#include <stop_token>
#include <utility>

namespace rel::diagram {

ClosureRun RunClosure(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s, std::uint16_t t,
                      std::uint16_t lo, std::uint16_t hi, const FactoringOptions& options,
                      FactoringStats& stats, std::uint64_t watchAt,
                      const std::function<void(const ClosureRun&)>& watch,
                      const std::atomic<bool>* helpWanted) {
    ClosureRun out;
    // A path has at most as many edges as there are: larger budgets share one value, and the
    // diagram is built for the budgets first..top only.
    const std::size_t m = TotalLength(seq);
    const auto first = std::uint16_t(std::min<std::size_t>(lo, m));
    const auto top = std::uint16_t(std::min<std::size_t>(hi, m));
    Budget budget(options);
    RunForLevels(seq.size(), [&] {
        Zdd zdd(budget);
        std::vector<std::uint32_t> roots; // budget first + i
        {
            PathBuilder builder(seq, n, s, t, top, budget, stats);
            roots = builder.Build(first, zdd);
        }
        const std::size_t pathNodes = zdd.size() - 2;
        stats.nodes += pathNodes;
        Closure closure(zdd, seq, budget, stats);
        if (watchAt) closure.Watch(watchAt, [&] { watch(out); });
        if (options.shareAfterSplits)
            closure.ShareAfter(options.shareAfterSplits, WorkerCount(options.threads, 2));
        if (helpWanted) closure.HelpWhen(*helpWanted);
        if (roots.back() != Bottom) out.longest = closure.Longest(roots.back());
        // A budget's paths differ from the one before exactly where some path has that length.
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (roots[i] != (i == 0 ? Bottom : roots[i - 1]))
                out.lengths.push_back(std::uint16_t(first + i));
        std::uint32_t previous = Bottom;
        Chance value = Never;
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
            out.chances.push_back(root == Bottom ? Never : value);
        }
        stats.closureNodes += zdd.size() - 2 - pathNodes;
        zdd.Report(stats);
    });
    stats.peakBytes = std::max(stats.peakBytes, budget.peak());
    return out;
}

namespace {

// Thrown by a probe's watch: the probe passed its cap.
struct ProbeCapPassed {};

// Splits of the closure over seq at the one budget D, or nothing past cap splits; its chance in
// *value where asked.
std::optional<std::uint64_t> ProbeSplits(const std::vector<Edge>& seq, std::size_t n,
                                         std::uint16_t s, std::uint16_t t, std::uint16_t D,
                                         const FactoringOptions& options, std::uint64_t cap,
                                         Chance* value = nullptr) {
    // Alone: no look of its own, and no second thread.
    FactoringOptions alone = options;
    alone.conditionAfterSplits = alone.shareAfterSplits = 0;
    FactoringStats probe;
    try {
        const ClosureRun run = RunClosure(seq, n, s, t, D, D, alone, probe, cap + 1,
                                          [](const ClosureRun&) { throw ProbeCapPassed{}; });
        if (value) *value = run.chances.front();
    } catch (const ProbeCapPassed&) {
        return std::nullopt;
    }
    return probe.splits;
}

// The splits of order's closure at the probed bound, where its lead over the probed sequence
// holds: at most `share` of that sequence's splits there, a share at most `growth` times its
// share at the bound before (which at.before > 0 makes known).
std::optional<std::uint64_t> LeadingSplits(const std::vector<Edge>& order, std::size_t n,
                                           std::uint16_t s, std::uint16_t t, const Probe& at,
                                           const FactoringOptions& options, double share,
                                           double growth) {
    const auto cap = std::uint64_t(share * double(at.splits));
    const auto splits = ProbeSplits(order, n, s, t, at.bound, options, cap);
    if (!splits) return std::nullopt;
    const auto before =
        ProbeSplits(order, n, s, t, std::uint16_t(at.bound - 1), options, ProbeMaxSplits);
    if (!before ||
        double(*splits) * double(at.before) > growth * double(*before) * double(at.splits))
        return std::nullopt;
    return splits;
}

std::vector<Edge> Settled(std::vector<Edge> seq, std::size_t level, bool works) {
    seq[level].p = works ? 1.0 : 0.0;
    seq[level].q = works ? 0.0 : 1.0;
    return seq;
}

} // namespace

std::optional<Probe> ProbeBound(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                std::uint16_t t, std::uint16_t hi,
                                const FactoringOptions& options) {
    // Up from the shortest bound that has a path, each bound costing more than the one before:
    // the first whose closure is large enough to tell, or the last within the cap.
    std::optional<Probe> at;
    std::vector<Chance> values;
    for (std::uint16_t D = 1; D + 2 <= hi; ++D) {
        Chance value;
        const auto splits = ProbeSplits(seq, n, s, t, D, options, ProbeMaxSplits, &value);
        if (!splits) break;
        values.push_back(value);
        at = Probe{D, *splits, at ? at->splits : 0, values};
        if (*splits >= ProbeMinSplits) break;
    }
    if (!at || at->splits < ProbeMinSplits) return std::nullopt;
    return at;
}

std::optional<Chance> ProbeChance(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                  std::uint16_t t, std::uint16_t D, const FactoringOptions& options,
                                  std::uint64_t maxSplits) {
    Chance value;
    if (!ProbeSplits(seq, n, s, t, D, options, maxSplits, &value)) return std::nullopt;
    return value;
}

std::vector<std::size_t> ConditioningLevels(const std::vector<Edge>& seq, std::size_t n,
                                            std::uint16_t s, std::uint16_t t, std::uint16_t hi,
                                            const FactoringOptions& options) {
    const std::optional<Probe> at = ProbeBound(seq, n, s, t, hi, options);
    return at ? ConditioningLevels(seq, n, s, t, *at, options) : std::vector<std::size_t>{};
}

std::vector<std::size_t> ConditioningLevels(const std::vector<Edge>& seq, std::size_t n,
                                            std::uint16_t s, std::uint16_t t, const Probe& at,
                                            const FactoringOptions& options) {
    const std::uint16_t bound = at.bound;
    const std::uint64_t whole = at.splits;
    const auto cap = std::uint64_t(MaxConditionedSum * double(whole));
    std::vector<std::size_t> candidates;
    for (std::size_t level = 0; level < seq.size(); ++level) {
        const Edge& e = seq[level];
        const bool atTerminal = e.u == s || e.v == s || e.u == t || e.v == t;
        if (atTerminal && e.p != 0.0 && e.q != 0.0) candidates.push_back(level);
    }
    // The look comes before a second thread joins the whole, so the probes may take every core
    // the options allow; each candidate's sum lands in its own place, and the choice does not
    // depend on which thread ran it.
    std::vector<std::optional<double>> sums(candidates.size());
    ForEachOnThreads(
        candidates.size(), options.threads,
        [&](std::size_t i, unsigned) {
            const std::size_t level = candidates[i];
            const auto works = ProbeSplits(Settled(seq, level, true), n, s, t, bound, options, cap);
            if (!works) return true;
            const auto fails =
                ProbeSplits(Settled(seq, level, false), n, s, t, bound, options, cap - *works);
            if (fails) sums[i] = double(*works + *fails) / double(whole);
            return true;
        },
        [] {});
    std::vector<std::pair<double, std::size_t>> found; // (sum, level)
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (sums[i]) found.push_back({*sums[i], candidates[i]});
    std::sort(found.begin(), found.end());
    if (found.size() > MaxConditioned) found.resize(MaxConditioned);
    std::vector<std::size_t> levels;
    for (const auto& [sum, level] : found) levels.push_back(level);
    std::sort(levels.begin(), levels.end());
    return levels;
}

std::optional<std::vector<Edge>> NarrowerOrder(const std::vector<Edge>& seq, std::size_t n,
                                               std::uint16_t s, std::uint16_t t, const Probe& at,
                                               const FactoringOptions& options) {
    // Its share at the bound before tells whether its lead holds as the bound grows: without
    // that bound there is nothing to weigh.
    if (options.orderSearchSteps == 0 || at.before == 0) return std::nullopt;
    std::vector<Edge> searched =
        SearchedOrder(seq, n, s, t, options.orderSearchSteps, options.stop);
    if (FrontierProfile(searched, n, s, t).first >= FrontierProfile(seq, n, s, t).first)
        return std::nullopt;
    if (!LeadingSplits(searched, n, s, t, at, options, SearchedOrderShare, SearchedOrderGrowth))
        return std::nullopt;
    return searched;
}

std::optional<std::vector<Edge>> CandidateAtLook(const std::vector<Edge>& seq, std::size_t n,
                                                 std::uint16_t s, std::uint16_t t, const Probe& at,
                                                 const FactoringOptions& options) {
    if (options.orderSearchSteps == 0 || at.before == 0) return std::nullopt;
    std::vector<std::vector<Edge>> orders;
    for (const auto& [from, to] : {std::pair{s, t}, std::pair{t, s}}) {
        std::vector<std::vector<Edge>> candidates = CandidateOrders(seq, n, from, to);
        if (candidates.size() > OrderTrials) candidates.resize(OrderTrials);
        for (auto& order : candidates)
            if (!SameOrder(order, seq) &&
                std::none_of(orders.begin(), orders.end(),
                             [&](const auto& other) { return SameOrder(order, other); }))
                orders.push_back(std::move(order));
    }
    // Each order's lead, probed on every core the options allow (the look comes before a second
    // thread joins the whole), each in its own place: the choice does not depend on which thread
    // ran it.
    std::vector<std::optional<std::uint64_t>> splits(orders.size());
    ForEachOnThreads(
        orders.size(), options.threads,
        [&](std::size_t i, unsigned) {
            splits[i] = LeadingSplits(orders[i], n, s, t, at, options, CandidateOrderShare,
                                      CandidateOrderGrowth);
            return true;
        },
        [] {});
    // The fewest splits among those that lead, the first among equals.
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < orders.size(); ++i)
        if (splits[i] && (!best || *splits[i] < *splits[*best])) best = i;
    if (!best) return std::nullopt;
    REL_ENSURE(std::is_permutation(
                   orders[*best].begin(), orders[*best].end(), seq.begin(), seq.end(),
                   [](const Edge& a, const Edge& b) {
                       return a.u == b.u && a.v == b.v && a.length == b.length && a.tag == b.tag;
                   }),
               "the order taken holds seq's edges");
    return std::move(orders[*best]);
}

std::optional<std::vector<Edge>> OrderAtLook(const std::vector<Edge>& seq, std::size_t n,
                                             std::uint16_t s, std::uint16_t t, const Probe& at,
                                             const FactoringOptions& options) {
    if (auto narrower = NarrowerOrder(seq, n, s, t, at, options)) return narrower;
    return CandidateAtLook(seq, n, s, t, at, options);
}

ClosureRun RunConditioned(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                          std::uint16_t t, std::uint16_t lo, std::uint16_t hi,
                          const std::vector<std::size_t>& levels, const FactoringOptions& options,
                          FactoringStats& stats) {
    const std::size_t k = levels.size(), parts = std::size_t(1) << k;
    // The parts fill the threads already: none takes a second thread of its own.
    FactoringOptions partOptions = options;
    partOptions.conditionAfterSplits = partOptions.shareAfterSplits = 0;
    // Parts that run at once share one budget.
    std::optional<MemoryPool> own;
    if (!partOptions.pool) partOptions.pool = &own.emplace(options.memoryBytes);
    // Part a sets level levels[j] working when bit k - 1 - j of a is set: the first level is the
    // highest bit, so that the parts combine as the closure splits, first level outermost.
    std::vector<ClosureRun> runs(parts);
    std::vector<FactoringStats> partStats(parts);
    // A part's error or a stop request ends the parts running beside it too.
    std::stop_source halt;
    std::stop_callback forward(options.stop, [&] { halt.request_stop(); });
    partOptions.stop = halt.get_token();
    // Parts running, and those that have asked for (or had) a second thread.
    std::vector<std::atomic<bool>> running(parts), helpWanted(parts);
    std::atomic<std::size_t> started{0};
    auto addStats = [&] {
        for (const FactoringStats& part : partStats) AddRunStats(stats, part);
    };
    try {
        ForEachOnThreads(
            parts, options.threads,
            [&](std::size_t a, unsigned) {
                if (halt.stop_requested()) return false;
                std::vector<Edge> part = seq;
                for (std::size_t j = 0; j < k; ++j)
                    part = Settled(std::move(part), levels[j], (a >> (k - 1 - j)) & 1);
                started.fetch_add(1);
                running[a].store(true);
                runs[a] = RunClosure(part, n, s, t, lo, hi, partOptions, partStats[a], 0, {},
                                     &helpWanted[a]);
                running[a].store(false);
                // Nothing left to start: this thread's core goes to a part still running, as its
                // second thread (a part that ends meanwhile just never looks).
                if (started.load() == parts)
                    for (std::size_t b = 0; b < parts; ++b)
                        if (running[b].load() && !helpWanted[b].exchange(true)) break;
                return true;
            },
            [&] { halt.request_stop(); });
    } catch (...) {
        addStats();
        throw;
    }
    addStats();
    // A stop may leave parts never started.
    if (halt.stop_requested()) throw CalculationCancelled();

    // Every part has the same path diagram, hence the same longest path and budget count.
    ClosureRun out;
    out.longest = runs[0].longest;
    out.lengths = runs[0].lengths;
    const std::size_t budgets = runs[0].chances.size();
    for (std::size_t w = 0; w < budgets; ++w) {
        std::vector<Chance> layer(parts);
        for (std::size_t a = 0; a < parts; ++a) layer[a] = runs[a].chances[w];
        // Fold the last level first: pairs that differ in the lowest bit.
        for (std::size_t j = k; j-- > 0;) {
            const Edge& e = seq[levels[j]];
            std::vector<Chance> up(layer.size() / 2);
            for (std::size_t a = 0; a < up.size(); ++a)
                up[a] = SplitChance(layer[2 * a + 1], layer[2 * a], e.p, e.q);
            layer = std::move(up);
        }
        out.chances.push_back(layer[0]);
    }
    return out;
}

} // namespace rel::diagram
