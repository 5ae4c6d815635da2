// The one query planner: chain of blocks, then block rows, then their combination. The value at
// one bound, the profile over many and the front ends all go through it.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"

#include <cstdint>
#include <vector>

namespace rel {

// R(d) for a range of bounds d of one s-t query.
struct PlannedValues {
    bool joined = false;    // s and t are joined within the largest bound asked for
    std::uint16_t from = 0; // the first bound with a value: max(s-t distance, the lowest asked)
    std::uint16_t constantFrom = 0; // R(d) = values.back() from here to the largest bound asked
    std::vector<double> values;     // R(from + i), up to constantFrom
    std::vector<double> failures;   // Q(from + i) = 1 - R(from + i) to full relative precision
    std::uint16_t chainBlocks = 0;  // blocks on the chain; 0 when s = t, not joined, or outside
                                    // the component of vertex 1 (then the graph is one piece)

    double at(std::uint32_t d) const {
        if (!joined || d < from) return 0.0;
        return d - from < values.size() ? values[d - from] : values.back();
    }
    double failureAt(std::uint32_t d) const {
        if (!joined || d < from) return 1.0;
        return d - from < failures.size() ? failures[d - from] : failures.back();
    }
};

// The reliability of the s-t query at every bound from lo to hi.
//
// The chain of blocks that every s-t path crosses is found from one shortest path; each chain
// block's values for its budgets come from the engine seam (BlockReliabilities), one call per
// block for all the bounds; the blocks' distances are independent, and R(d) is the probability
// that their sum is at most d, combined from the last block backwards for the whole range at
// once. A single bound that no simple s-t path can exceed (at least the chain's vertex count
// less one) is classical reliability: with the diagram method under the automatic edge order
// the blocks' classical values are then multiplied instead. A value at bound d is the same double
// whatever other bounds the range holds, as long as the largest bound is the same (the blocks'
// largest budgets follow from it).
//
// Preconditions: G keeps the conventions of the KAO,FO form (std::invalid_argument naming the
// broken one otherwise); lo <= hi. s or t outside 1..n, or t beyond hi, gives joined = false;
// s = t gives from = lo and the one value 1 (failure 0). Every value comes with its failure
// probability, summed on its own by the engines and the chain (CombineChances). Memory beyond the
// budget ends the call with MemoryLimitExceeded, a stop request (polled between blocks and bounds
// too) with CalculationCancelled. stats receives what the engines did.
PlannedValues PlanQuery(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t lo,
                        std::uint16_t hi, const FactoringOptions& options = {},
                        FactoringStats* stats = nullptr);

} // namespace rel
