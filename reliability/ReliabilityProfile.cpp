#include "reliability/ReliabilityProfile.h"

#include "graph/GraphOperations.h"
#include "reliability/Contract.h"
#include "reliability/QueryPlan.h"

#include <algorithm>
#include <stdexcept>

namespace rel {

Profile ReliabilityProfile(const Graph& G, std::uint16_t s, std::uint16_t t,
                           std::optional<std::uint16_t> Dmax, const FactoringOptions& options,
                           FactoringStats* stats) {
    if (auto error = ConventionError(G)) throw std::invalid_argument(*error);
    Profile profile;
    const std::size_t n = G.KAO.size() - 1;
    if (s < 1 || s > n || t < 1 || t > n) return profile;
    // No simple path is longer than n - 1 edges.
    const auto top =
        std::uint16_t(std::min<std::size_t>(Dmax.value_or(65535), std::max<std::size_t>(n, 2) - 1));
    const PlannedValues planned = PlanQuery(G, s, t, 0, s == t ? 0 : top, options, stats);
    if (!planned.joined) return profile;
    profile.joined = true;
    profile.from = planned.from;
    profile.constantFrom = planned.constantFrom;
    profile.values = planned.values;
    profile.failures = planned.failures;
    REL_ENSURE(profile.from <= profile.constantFrom && !profile.values.empty(),
               "a joined profile has a value from its distance on");
    return profile;
}

} // namespace rel
