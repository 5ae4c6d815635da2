// Conditioning a large diagram calculation on edges at the terminals, so that it runs as parts
// that share nothing: each part on its own thread, within a fraction of the memory.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/DiagramCommon.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rel::diagram {

// What one run of the closure gives: the longest path of at most hi edges (in edges of the graph)
// and the chance of each budget lo, lo + 1, ... up to the first that the longest path makes
// final (at least one entry).
struct ClosureRun {
    std::uint16_t longest = 0;
    std::vector<Chance> chances;
    // The lengths up to hi that some path has, ascending (lo standing for every length up to lo).
    std::vector<std::uint16_t> lengths{};
};

// The path diagram over seq (not empty) for the budgets lo..hi, and the probability of its upward
// closure per budget, with the levels of reliability 0 and 1 settled. When watchAt > 0, watch is
// called once the closure has made watchAt splits; it may throw to end the run (the run's memory
// is freed on the way out). Past options.shareAfterSplits splits a second thread joins the
// closure where options.threads allows; so does one once *helpWanted is set, whatever the
// options. Honours options' stop token and pool. The watch is given the run so far: its longest
// path and lengths, and the chances of the budgets already done.
ClosureRun RunClosure(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s, std::uint16_t t,
                      std::uint16_t lo, std::uint16_t hi, const FactoringOptions& options,
                      FactoringStats& stats, std::uint64_t watchAt = 0,
                      const std::function<void(const ClosureRun&)>& watch = {},
                      const std::atomic<bool>* helpWanted = nullptr);

inline constexpr std::uint64_t ProbeMinSplits = 20'000, ProbeMaxSplits = 250'000;

// Where a large closure is looked at: the first bound D from 1 up, below hi - 1, whose closure
// over seq takes at least ProbeMinSplits splits, each bound within ProbeMaxSplits, and those
// splits, with the splits at the bound before (0 below the first bound with a path), and the
// closure's chance at every bound from 1 to it. Nothing when no bound is large enough to tell.
// The probes' own work is not added to any statistics; they honour options' stop token and pool.
struct Probe {
    std::uint16_t bound;
    std::uint64_t splits, before;
    std::vector<Chance> values; // values[d - 1]: the chance at bound d
};
std::optional<Probe> ProbeBound(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                std::uint16_t t, std::uint16_t hi, const FactoringOptions& options);

// The closure's chance over seq at the one budget D, or nothing past maxSplits splits (not
// added to any statistics; honours options' stop token and pool).
std::optional<Chance> ProbeChance(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                                  std::uint16_t t, std::uint16_t D, const FactoringOptions& options,
                                  std::uint64_t maxSplits = ProbeMaxSplits);

// The levels of seq to condition on: edges at s or t whose two settled closures share (almost)
// nothing, so that the parts cost about what the whole does. Measured at the probed bound (such
// sums hold from there up: 50/85's edge 18-50 sums to 1.009, 1.001 and 1.002 of the whole at
// D = 7, 9 and 10); at most MaxConditioned levels, the cheapest first, returned in level order.
// Empty when no edge qualifies. The first form probes on its own, and is empty when ProbeBound
// finds nothing.
std::vector<std::size_t> ConditioningLevels(const std::vector<Edge>& seq, std::size_t n,
                                            std::uint16_t s, std::uint16_t t, std::uint16_t hi,
                                            const FactoringOptions& options);
std::vector<std::size_t> ConditioningLevels(const std::vector<Edge>& seq, std::size_t n,
                                            std::uint16_t s, std::uint16_t t, const Probe& at,
                                            const FactoringOptions& options);

// A narrower order for a large closure: SearchedOrder(seq, n, s, t, options.orderSearchSteps)
// where its widest frontier is narrower than seq's and its closure takes at most
// SearchedOrderShare of seq's splits at the probed bound, a share at most SearchedOrderGrowth
// times its share at the bound before; nothing otherwise. Narrower alone misleads, and so does
// one bound: on 50/100 for D = 8 the searched order (width 15 to 12) takes 0.19, 0.30, 0.66 and
// 0.81 of the engine order's splits at D = 5 to 8, each split costing more, and the calculation
// 1.6 times as long; its share grows 1.6 times from bound to bound. On the real backbone Kdl it
// stays about put (1 to 190 for D = 46: 0.37, 0.30, 0.28 and 0.28 at D = 38 to 41; 1 to 100 for
// D = 38 and 40: 0.17 to 0.21 from D = 24 to 29, and D = 40 in 10 s instead of more than 90 s).
// The generated 50/85 graph, whose share grows 2.6 times (0.14 and 0.37 at D = 6 and 7) but whose
// calculations from D = 11 on would gain a sixth to two fifths, keeps the engine's order: the
// rule errs on that side.
std::optional<std::vector<Edge>> NarrowerOrder(const std::vector<Edge>& seq, std::size_t n,
                                               std::uint16_t s, std::uint16_t t, const Probe& at,
                                               const FactoringOptions& options);

inline constexpr double SearchedOrderShare = 0.5, SearchedOrderGrowth = 1.25;

// A cheaper order for a large closure among those the first choice weighs, afresh over seq's own
// edges (its chains already drawn as one) and from either terminal: the first OrderTrials of
// CandidateOrders(seq, n, s, t) and of CandidateOrders(seq, n, t, s). One qualifies where its
// closure takes at most CandidateOrderShare of seq's splits at the probed bound, a share at most
// CandidateOrderGrowth times its share at the bound before: its lead must be growing. Which
// terminal the orders start from, and whether chains are single edges yet, can matter more
// than the frontier's width: on the backbone Kdl, 699 to 30 at D = 39, the best of them
// takes 0.48 of the splits at D = 27, 0.31 at the probed bound 28, 0.11 at 31 and 0.03 at 35.
// A share that grows from the bound before tends to go on growing, often past 1 (Cogentco,
// 1 to 150 at D = 80: 0.49 and 0.53 at D = 24 and 25, 1.9 at 31; 50/85: 0.35 and 0.68 at
// D = 6 and 7, 0.96 at 10), and one that barely falls may still end above it (a generated 40/70
// graph, 0.458 and 0.443 at D = 5 and 6, 1.3 at 12).
// Returns the qualifying order of the fewest splits at the probed bound, the first among equals:
// a permutation of seq; nothing where none qualifies or options.orderSearchSteps is 0.
// Preconditions: at is ProbeBound's for seq; seq's endpoints lie in 1..n.
std::optional<std::vector<Edge>> CandidateAtLook(const std::vector<Edge>& seq, std::size_t n,
                                                 std::uint16_t s, std::uint16_t t, const Probe& at,
                                                 const FactoringOptions& options);
inline constexpr double CandidateOrderShare = 0.8, CandidateOrderGrowth = 0.95;

// The order the look moves a large closure to: NarrowerOrder's where it gives one (a searched
// order it takes is kept: put against the candidates at the probed bound, it lost to one that
// took twice its splits at the bound itself on a generated 40/70 graph), else CandidateAtLook's.
std::optional<std::vector<Edge>> OrderAtLook(const std::vector<Edge>& seq, std::size_t n,
                                             std::uint16_t s, std::uint16_t t, const Probe& at,
                                             const FactoringOptions& options);

inline constexpr std::size_t MaxConditioned = 4;
// A level qualifies when its two sides' splits sum to at most this share of the whole's.
inline constexpr double MaxConditionedSum = 1.04;

// RunClosure, conditioned on the given levels (each uncertain): one part per assignment of
// working and failing to them, run on up to options.threads threads, and the parts' chances
// combined level by level in a fixed order, so that the result does not depend on the threads.
// A thread that finds no part left to start joins a running part as its second thread: the
// parts' sizes differ up to fifty times, and no cheap measure tells the large ones in advance
// (ranked at the probed bound, 50/85's parts come out nearly in reverse of their order at
// D = 17), so the last large part would otherwise run alone while the other threads wait.
// The parts charge options.pool, or one pool of options.memoryBytes when it has none. The stats
// of every part are added to stats.
ClosureRun RunConditioned(const std::vector<Edge>& seq, std::size_t n, std::uint16_t s,
                          std::uint16_t t, std::uint16_t lo, std::uint16_t hi,
                          const std::vector<std::size_t>& levels, const FactoringOptions& options,
                          FactoringStats& stats);

} // namespace rel::diagram
