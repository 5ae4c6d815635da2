#include "reliability/ReliabilityProfile.h"

#include "reliability/KTerminal.h"

namespace rel {

// The profile of the pair is that of the terminal list {s, t}: the same planner, the same doubles.
Profile ReliabilityProfile(const Graph& G, std::uint16_t s, std::uint16_t t,
                           std::optional<std::uint16_t> Dmax, const FactoringOptions& options,
                           FactoringStats* stats) {
    return ReliabilityProfile(G, std::vector<std::uint16_t>{s, t}, Dmax, options, stats);
}

} // namespace rel
