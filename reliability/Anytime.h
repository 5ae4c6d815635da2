// A query that never ends empty-handed: the exact calculation, with the bound search beside it
// for when a time limit, the memory budget or a stop request ends the calculation first.
#pragma once

#include "reliability/BoundSearch.h"
#include "reliability/DiamConstrReliabCalculation.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rel {

// Why a query gave bounds rather than its exact value.
enum class StopCause {
    None,        // it did not stop: the value is exact
    TimeLimit,   // the time limit passed
    Memory,      // the memory budget ran out
    Interrupted, // the stop token (Ctrl-C, Cancel)
};

struct AnytimeOptions {
    double timeLimitSeconds = 0.0; // 0: no limit
    // The bound search starts when the exact calculation has not finished after this long, so
    // that quick queries cost nothing more.
    std::chrono::milliseconds searchDelay{100};
    // When set, the bound search's latest bounds, while it runs.
    BoundsMeter* meter = nullptr;
};

struct AnytimeResult {
    StopCause stop = StopCause::None;
    QueryResult query;        // the exact result when stop = None
    ReliabilityBounds bounds; // when stop != None: what was known at the stop
    std::string message;      // why it stopped, when it did (the memory limit's message)
    std::uint64_t searchSteps = 0;
    double seconds = 0.0; // wall-clock time of the whole query
    bool exact() const { return stop == StopCause::None; }
};

// The query of RunQuery (two terminals, or the list for several) with bounds as the fallback.
//
// The exact calculation runs on a thread of its own under options; after searchDelay the bound
// search (BoundSearch, on the calling thread) refines bounds beside it, in short turns taken
// only where the calculation leaves a core idle (ACoreIsIdle), so that a calculation on
// every core is not slowed; in the last tenth of a time limit it takes every turn. For two
// terminals, from a third of the time limit (a minute without one), the exact values at other
// bounds (NeighbourSearch: R(d) for d < D from below, R with no bound from above) take the search's
// place for nine tenths of the time left (ten minutes without a limit, and then, as the search,
// only on idle cores; with a limit they wait for an idle core until two thirds of it); then the
// search goes on. The bounds are the tighter of both at every moment.
// The search and those values use one thread and a quarter of the memory budget between them. The
// first of these ends the query:
//   - the calculation finishes: its result, exactly what RunQuery gives (stop = None);
//   - the time limit passes, or options.stop is requested: the calculation is stopped and the
//     bounds known then returned (TimeLimit, Interrupted);
//   - the calculation runs out of memory: the bounds (Memory, with the message).
// Every other failure of the calculation (bad input) is thrown as RunQuery throws it. A stop
// before the search has started, or before it found a core to spare, still gives the bounds of
// a short search (the cheap bounds at least).
AnytimeResult RunQueryWithin(const Graph& G, const std::vector<std::uint16_t>& terminals,
                             std::uint16_t D, const FactoringOptions& options,
                             const AnytimeOptions& anytime);

} // namespace rel
