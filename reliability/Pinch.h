// Large bounds pinched between a smaller bound and no bound at all.
//
// A path of at most d edges is one of at most D edges for d <= D, so R(d) <= R(D) <= R(no bound)
// and Q(d) >= Q(D) >= Q(no bound). Where links are reliable the value stops moving long before
// the longest path: on germany50 at p = 0.99, Q(19) and the classical Q differ in the last bit
// or two, while the closure at D = 21 is more than twice as large as at 19. Once the two ends
// agree within PinchRelative of both R and Q, every bound between them has that value as exactly
// as a calculation of its own would give it: the engines' own rounding bound over a hundred
// levels is larger (each split adds a rounding or two of relative error).
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/EngineCommon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace rel {

// How close the two ends must be, as a part of the classical R and of the classical Q, for a
// diagram of `levels` levels: 2^-53 times the larger of 16 and levels / 2, a quarter of the
// engines' worst-case rounding over that many splits. Tighter would miss where the two engines'
// sums round apart: five units in the last place on a generated 30/60 graph at p = 0.99, 13 on
// Cogentco (57 to 102, D = 70), where Q(63) lies 37 units from the classical Q and the
// calculation at D = 70 itself 13.
inline double PinchRelative(std::size_t levels) {
    return 0x1p-53 * std::max(16.0, double(levels) / 2.0);
}

// Where the differences Q(d - 1) - Q(d) shrink more slowly than this per step, the pinch is not
// tried: its bound would lie too far up.
inline constexpr double PinchMaxRatio = 0.5;

// Whether `lower`, the chance at some bound, and `classical`, the chance with no bound, agree
// within `relative` of the classical R and Q (each either way: rounding may put either end past
// the other).
bool Pinches(Chance lower, Chance classical, double relative);

// The rate at which the values approach their limit: from values[d - 1] = the chance at bound d
// for d = 1..values.size(), the larger of the last two per-step ratios of the positive
// differences Q(d - 1) - Q(d) from the first bound with a path on (steps over bounds that add
// nothing, as a grid's odd lengths, are spread evenly). Nothing where fewer than three differences
// are positive, or where the ratio is PinchMaxRatio or more.
std::optional<double> PinchRatio(const std::vector<Chance>& values);

// Whether the last positive difference of values (as for PinchRatio) is at the last bound and
// shrank by less than PinchMaxRatio from the one before, while the differences tell no rate:
// only two of them, or a step before that shrank slowly or grew. The chance at one bound more
// would tell the rate. (A bound just past the distance holds most of what the bounds add, so the
// first difference is no guide by itself: the generated 50/85 graph at p = 0.9 falls from
// Q(5) = 6.2e-4 to 2.97e-4 and 2.44e-4 at D = 6 and 7, its differences shrinking 0.16 and 0.13
// times. Nor are the lengths of one parity: germany50 from 6 to 41 at p = 0.99 adds 3.7e-7 at
// D = 9, 1.0e-6 at 10 and 5.1e-8 at 11, then 4.5e-10 at 12.)
bool PinchWantsOneMore(const std::vector<Chance>& values);

// The first bound at which the gap, `gap` at bound `from` and shrinking by `ratio` per step, is
// expected within `relative` of `limit` (the smaller of R and Q there); `from` itself when it
// already is. Preconditions: 0 < ratio < 1.
std::uint32_t PinchBound(std::uint16_t from, double gap, double ratio, double limit,
                         double relative);

// For a calculation up to hi whose values at bounds 1..values.size() are known (values as for
// PinchRatio): the bound at which the pinch is expected to close, from the geometric tail of the
// differences, when that lies at least three bounds below hi (so that it pays for the classical
// value and the closures on the way even where they grow slowly: a generated 30/60 graph at
// p = 0.99 takes 0.77, 1.01 and 1.15 million splits at D = 11 to 13); nothing otherwise.
std::optional<std::uint16_t> PinchTarget(const std::vector<Chance>& values, std::uint16_t hi,
                                         double relative);

// Thrown by the diagram engine's look at a large closure (DiagramReliab with
// FactoringOptions::pinchLook) where PinchTarget expects the pinch to close below hi: the values
// at the bounds 1..values.size() that the look probed, the longest path of at most hi edges, and
// the tolerance of the pinch (PinchRelative of the diagram's levels). The seam then
// calculates the classical value and the value at the target instead, and comes back to the whole
// calculation only when they do not agree.
//
// narrowing is the part of that tolerance the gap is to shrink to before the pinch can close: 1
// for a value; for link importance, whose pinch the gap bounds only divided by the links'
// min(p, q), the smallest of those.
struct PinchWanted {
    std::vector<Chance> values;
    std::uint16_t longest = 0;
    double relative = 0.0;
    double narrowing = 1.0;
};

// The options of the pinch's own runs: the calculation's, with the look no longer asking, and
// one pool for them all (the calculation's, or `own`, made with its memory).
inline FactoringOptions PinchRunOptions(const FactoringOptions& options,
                                        std::optional<MemoryPool>& own) {
    FactoringOptions runs = options;
    runs.pinchLook = false;
    if (!runs.pool) runs.pool = &own.emplace(options.memoryBytes);
    return runs;
}

// The bound of the pinch's classical end: no simple path of G has more edges than it has vertices
// less one.
inline std::uint16_t ClassicalBound(const Graph& G) {
    return std::uint16_t(std::min<std::size_t>(G.KAO.size() - 2, UINT16_MAX));
}

// classical(options) for the pinch's classical end, with the runs' options but a quarter of their
// pool, so that a classical calculation larger than the bounded one gives up early (with
// MemoryLimitExceeded). Precondition: runs.pool is set (PinchRunOptions).
template <typename Classical>
auto InQuarterPool(const FactoringOptions& runs, Classical classical) {
    MemoryPool quarter(runs.pool->limit() / 4, runs.pool);
    FactoringOptions options = runs;
    options.pool = &quarter;
    return classical(std::as_const(options));
}

// Runs of a calculation below the largest bound, each at least two bounds below it, so that a
// pinch that does not close costs less than the largest bound's own calculation where the
// closure still grows by half per bound.
inline constexpr int MaxPinchRuns = 2;

// For link importance one run more, the last a bound up from the one before: the links' target
// is a step from where the value has met, and the rate read near the distance often falls short
// by one (germany50, 11 to 41 at p = 0.99 and D = 25: expected at 20, closed at 21, in 38 s where
// the whole took 37 s; 24 to 21: closed at 18 in 25 s, where the whole took 59 s).
inline constexpr int MaxNarrowedPinchRuns = 3;

// The pinch's search, for a calculation up to hi whose look asked for it (wanted) and whose
// classical chance is `limit`: from the last probed bound on, the bound where the gap is expected
// within wanted.narrowing of the tolerance (PinchBound from the probed rate); for a value (no
// narrowing) plus one, since the rate is a guess and a run that falls short costs about as much
// again (Cogentco, 57 to 102 at p = 0.99: expected at D = 62, closed at 63, each run some 11 s),
// where a narrowed target is a worst case already (germany50, 39 to 41 at p = 0.999: the links'
// target 18, their importances agreeing from 17). Where the values have already met within
// their rounding, the gap tells the rate no more: a narrowed first run then goes to the look's
// own target (PinchTarget, from the probed steps; a generated 40/70 graph at p = 0.9999 meets
// the classical Q at D = 8, its links at 9). Then, where it did not close, at a further one at
// the rate the gap actually shrank (narrowed: at least one bound up), up to MaxPinchRuns runs
// (narrowed: MaxNarrowedPinchRuns). A gap within the value's own tolerance is rounding and tells
// no rate: germany50, 24 to 21 at p = 0.999, has Q(13) and Q(14) within 4e-16 of Q, the second
// "gap" the larger, which used to end the search before the links met at 14.
//
// closes(d, chance) tells whether the pinch closes at bound d whose chance is `chance`: first at
// the last probed bound (values.back()), then after each run(d), which calculates at bound d and
// returns its chance. The first bound where it closes is returned; nothing where it does not
// close below hi - 1.
template <typename Run, typename Closes>
std::optional<std::uint16_t> PinchSearch(const PinchWanted& wanted, Chance limit, std::uint16_t hi,
                                         Run run, Closes closes) {
    double ratio = PinchRatio(wanted.values).value_or(1.0);
    auto d = std::uint16_t(wanted.values.size());
    Chance at = wanted.values.back();
    const double within = std::min(limit.r, limit.q);
    const bool narrowed = wanted.narrowing < 1.0;
    const double tolerance = wanted.relative * wanted.narrowing;
    for (int runs = 0; ratio < 1.0; ++runs) {
        if (closes(d, at)) return d;
        if (runs == (narrowed ? MaxNarrowedPinchRuns : MaxPinchRuns)) break;
        const double gap = at.q - limit.q;
        std::uint32_t next = 0;
        if (!narrowed) {
            // A value past the classical one beyond the tolerance has nothing left to close.
            if (!(gap > 0.0)) break;
            next = PinchBound(d, gap, ratio, within, tolerance) + 1;
        } else if (gap > wanted.relative * within) {
            next = std::max<std::uint32_t>(PinchBound(d, gap, ratio, within, tolerance),
                                           runs > 0 ? d + 1u : d);
        } else if (runs == 0) {
            const std::optional<std::uint16_t> target = PinchTarget(wanted.values, hi, tolerance);
            if (!target) break;
            next = *target;
        } else {
            next = d + 1u;
        }
        if (next + 2 > hi) break;
        const Chance nextAt = run(std::uint16_t(next));
        // Where the gap shrank more slowly than expected, the rest of the way is taken at the
        // slower rate.
        const double nextGap = nextAt.q - limit.q;
        if (gap > wanted.relative * within && nextGap > 0.0 && next > d)
            ratio = std::max(ratio, std::pow(nextGap / gap, 1.0 / double(next - d)));
        d = std::uint16_t(next);
        at = nextAt;
    }
    return std::nullopt;
}

} // namespace rel
