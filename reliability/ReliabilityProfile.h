// The reliability at every bound at once.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace rel {

// R(d) for d from the s-t distance up.
struct Profile {
    bool joined = false;            // t can be reached from s at all (and within Dmax)
    std::uint16_t from = 0;         // the s-t distance: R(d) = 0 below it
    std::uint16_t constantFrom = 0; // the longest s-t path within the range: R(d) is constant on
                                    // from there (when Dmax cuts it short, the last bound)
    std::vector<double> values;     // R(from + i)
    std::vector<double> failures;   // Q(from + i) = 1 - R(from + i) to full relative precision

    // R(d) for any d: 0 below `from`, the last value beyond the table.
    double at(std::uint32_t d) const {
        if (!joined || d < from) return 0.0;
        return d - from < values.size() ? values[d - from] : values.back();
    }
    double failureAt(std::uint32_t d) const {
        if (!joined || d < from) return 1.0;
        return d - from < failures.size() ? failures[d - from] : failures.back();
    }
};

// R(d) for every d from the s-t distance up to Dmax, or, without Dmax, up to the longest s-t
// path, beyond which the value no longer changes.
//
// One pass: every chain block's diagram serves all of its budgets, and the chain is combined for
// each bound from the same block rows. Under the input edge order (and with the factoring) every
// value is the double CalcDiamConstrReliab gives at that bound; under the automatic order it
// agrees within rounding.
//
// Same preconditions, refusals and exceptions as CalcDiamConstrReliab (a broken graph is refused
// with std::invalid_argument, the memory budget and the stop token are honoured). s = t gives
// from = 0 and the one value 1; s or t outside 1..n, or t out of reach, gives joined = false.
Profile ReliabilityProfile(const Graph& G, std::uint16_t s, std::uint16_t t,
                           std::optional<std::uint16_t> Dmax = std::nullopt,
                           const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

} // namespace rel
