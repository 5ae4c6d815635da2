// An estimate of a query's reliability with a stated confidence interval, for queries beyond
// the exact calculation's reach; within the guaranteed bounds, and with a relative error that
// stays bounded as the links' failure probabilities go to 0.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/BoundSearch.h"

#include <cstdint>
#include <stop_token>
#include <vector>

namespace rel {

struct EstimateOptions {
    std::uint64_t samples = 0;     // stop after this many samples (0: see relativeError)
    double relativeError = 0.0;    // else stop once the interval's half-width is this part of Q
    double confidence = 0.95;      // of the interval, in (0, 1)
    std::uint64_t seed = 0;        // the same seed gives the same estimate on any number of threads
    unsigned threads = 0;          // 0: every core
    double timeLimitSeconds = 0.0; // 0: none; the estimate so far when it passes
    std::uint64_t searchSteps = 20000;              // of the bound search that sets up the sampling
    std::size_t memoryBytes = std::size_t(1) << 28; // of that search
    std::stop_token stop{};
};

struct Estimate {
    double reliability = 0.0, unreliability = 1.0; // the estimate: R = 1 - Q
    // The confidence interval, within the guaranteed bounds: lower <= R <= upper and
    // failureLower <= Q <= failureUpper with the probability asked.
    double lower = 0.0, upper = 1.0, failureLower = 0.0, failureUpper = 1.0;
    double confidence = 0.95;
    std::uint64_t samples = 0, failures = 0; // samples drawn, and how many failed the query
    ReliabilityBounds bounds;                // the guaranteed bounds of the search
    bool reachedTarget = true;               // false when the time limit or a stop came first
    double seconds = 0.0;
};

// Estimates the probability that every pair of terminals is joined within D.
//
// A bound search (BoundSearch, searchSteps splits) decides part of the mass exactly and leaves
// open states, each with a bracket on its failure probability. With two terminals the query can
// fail in an open state only if each of the state's disjoint routes has a failed edge, whose
// chance c_i is the bracket's failUpper; so Q = decided failing mass + sum_i m_i c_i P(fail |
// state i, routes failed). A sample picks state i with probability m_i c_i / T (T the sum), draws
// its routes' edges conditioned on each route failing and the other open edges as they are, and
// counts whether the query fails: Q = decided + T x (failing fraction). As failure
// probabilities shrink, P(fail | routes failed) does not, so the relative error stays bounded.
// With more terminals c_i = 1 (no conditioning).
// The interval is Wilson's score interval for the failing fraction at the confidence asked,
// mapped to Q and cut to the guaranteed bounds. Samples come in fixed blocks, each from its own
// stream seeded by (seed, block number), and are summed in block order: the same seed gives
// the same estimate whatever the number of threads.
//
// Preconditions as BoundSearch (std::invalid_argument otherwise); samples > 0 or relativeError
// > 0 (std::invalid_argument otherwise); 0 < confidence < 1. A query that the search decides
// whole needs no samples: its estimate is the exact value.
Estimate EstimateQuery(const Graph& G, const std::vector<std::uint16_t>& terminals, std::uint16_t D,
                       const EstimateOptions& options);

} // namespace rel
