// The engines behind several terminals: the distribution of the largest distance between two
// terminals, by a frontier search over distances or by the conjunction of the pairs' path
// diagrams. Both take the edges that matter in the order to follow (KTerminal.cpp plans them).
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/EngineCommon.h"
#include "reliability/diagram/DiagramCommon.h"

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rel {

// The chances of the terminals' spread: the largest distance between two of them over the
// working edges (infinite when some pair is not joined).
// within[j] = P(spread <= lo + j) and beyond[j] = P(spread > lo + j) for j = 0..hi - lo, each a
// sum of nonnegative terms, so that both keep their relative precision.
struct TerminalSpread {
    std::vector<double> within, beyond;
};

// The spread of the terminals K over the edges seq, taken in that order, for the bounds lo..hi.
//
// The search keeps, per state, the distances between the frontier vertices and from each
// terminal that has left the frontier to them (exact up to hi + 1, which stands for anything
// farther), and between two terminals that have both left it only whether they are within lo,
// how far within hi, or farther: no later edge reaches them but through the frontier. A state
// whose every pair is within lo once every terminal has been met is settled at once; one where
// some pair cannot come within hi even if every edge still to come works (distances through the
// edges still to come, computed per level) is given up at once. Terminals that have left the
// frontier with the same distances to it, within lo of each other, are one. Equal states are
// merged, and the chance of reaching each is carried level by level.
//
// Preconditions: K holds at least two different vertices, each on some edge of seq; every pair
// of K is joined within hi when every edge works; lo <= hi < 65535; vertices are 1..n; every
// edge has length 1. Memory
// beyond the budget ends the call with MemoryLimitExceeded, a stop request with
// CalculationCancelled.
TerminalSpread DistanceFrontierSpread(const std::vector<diagram::Edge>& seq, std::size_t n,
                                      const std::vector<std::uint16_t>& K, std::uint16_t lo,
                                      std::uint16_t hi, const FactoringOptions& options,
                                      FactoringStats& stats);

// The same spread from each pair's diagram of bounded paths (PathBuilder over seq, one diagram
// for every bound at once), whose conjunction is split edge by edge over the tuple of the pairs'
// diagram nodes (diagram/Conjunction.h): equal tuples are one state, shared by all bounds.
// Cheaper than the frontier search for a few terminals, whose handful of pairs keep the tuples
// short; the frontier search wins once the pairs are many (every vertex a terminal). Edges count
// with their lengths (a chain drawn as one edge).
// With offsets (one per terminal), the pair a, b must be joined within d - offset(a) -
// offset(b) at bound d: the terminals of PeelPendantTrees. Same preconditions and exceptions,
// the pairs' joining within hi taken with their offsets.
TerminalSpread PairDiagramSpread(const std::vector<diagram::Edge>& seq, std::size_t n,
                                 const std::vector<std::uint16_t>& K, std::uint16_t lo,
                                 std::uint16_t hi, const FactoringOptions& options,
                                 FactoringStats& stats,
                                 const std::vector<std::uint16_t>& offsets = {});

// The general form behind it: for each entry of bounds, a bound per pair of K (the pairs (i, j),
// i < j, in order; a negative bound is a pair that cannot hold), the chance that every pair is
// joined within its bound and, summed on its own, that some pair is not. All entries share the
// pairs' diagrams and the conjunction's memoised states. Preconditions: K holds at least two
// different vertices, each on some edge of seq; vertices are 1..n. Memory beyond the budget ends
// the call with MemoryLimitExceeded, a stop request with CalculationCancelled.
std::vector<Chance> PairDiagramValues(const std::vector<diagram::Edge>& seq, std::size_t n,
                                      const std::vector<std::uint16_t>& K,
                                      const std::vector<std::vector<int>>& bounds,
                                      const FactoringOptions& options, FactoringStats& stats);

// The counts of the reliability polynomial over seq (every edge taken as uncertain): entry k
// is the number of sets of k working edges of seq under which every pair of K is joined within
// D. By the pairs' diagrams, with exact integers. Same preconditions (lo = hi = D).
std::vector<mpz_class> PairDiagramCounts(const std::vector<diagram::Edge>& seq, std::size_t n,
                                         const std::vector<std::uint16_t>& K, std::uint16_t D,
                                         const FactoringOptions& options);

// The value at D with its derivative by each edge's p (Birnbaum importance), entry e for seq[e]:
// the pairs' diagrams of the paths themselves (edges of reliability 0 and 1 kept as levels, so
// that theirs is measured too) in conjunction, evaluated once bottom-up for R and Q and once
// top-down for the chance of reaching each state. Same preconditions (lo = hi = D).
std::vector<double> PairDiagramDerivatives(const std::vector<diagram::Edge>& seq, std::size_t n,
                                           const std::vector<std::uint16_t>& K, std::uint16_t D,
                                           const FactoringOptions& options, Chance& value);

} // namespace rel
