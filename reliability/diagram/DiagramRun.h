// The diagram engine over a list of edges: the chances of the bounded s-t paths' upward closure.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/diagram/Conditioning.h"
#include "reliability/diagram/DiagramCommon.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rel::diagram {

// The chance that s and t are joined within w over the working ones of edges, for the budgets
// lo..hi (ClosureRun: up to the longest path, with the lengths that some path has), by the diagram
// engine of DiagramReliab: under the automatic order, pieces drawn as bundles from runs of their
// own, the edges ordered, chains and parallel edges drawn as one, a large closure run as parts.
// Preconditions: the endpoints lie in 1..n; s != t; lo <= hi.
ClosureRun DiagramRun(std::vector<Edge> edges, std::size_t n, std::uint16_t s, std::uint16_t t,
                      std::uint16_t lo, std::uint16_t hi, const FactoringOptions& options,
                      FactoringStats& stats);

} // namespace rel::diagram
