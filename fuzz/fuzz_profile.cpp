// The profile against one calculation per bound, on chains of small dense blocks with corner
// reliabilities (0, 1, underflowing, the largest double below 1): the same double under the
// input order and with the factoring, within 1e-13 under the automatic order, and the brute
// force's value within 1e-12; the profile's shape as its contract says.
#include "byte_graphs.h"
#include "graph/GraphOperations.h"
#include "reliability/DiamConstrReliabCalculation.h"
#include "reliability/ReliabilityProfile.h"
#include "support.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const double levels[] = {0.0, 1.0, 1e-300, 1.0 - 0x1p-53, 0.5, 0.9, 0.1, 0.75};
    // Blocks strung from vertex 1: each has 3 to 6 vertices, its first the last one's end.
    const std::size_t blocks = 1 + data[0] % 3;
    relfuzz::SimpleEdges simple(20);
    std::size_t n = 1, at = 1;
    for (std::size_t b = 0; b < blocks && at < size; ++b) {
        const std::size_t first = n, count = 3 + data[at++] % 4;
        if (first + count - 1 > 20) break;
        // A path through the block keeps it one block; bytes add chords.
        for (std::size_t k = 0; k + 1 < count; ++k)
            simple.Add(first + k, first + k + 1, at < size ? levels[data[at++] % 8] : 0.5);
        for (std::size_t c = 0; c < 2 * count && at + 1 < size; ++c, at += 2)
            simple.Add(first + data[at] % count, first + (data[at] >> 4) % count,
                       levels[data[at + 1] % 8]);
        n = first + count - 1;
    }
    const std::vector<rel::WeightedEdge>& edges = simple.edges;
    const rel::Graph g = rel::GraphFromEdges(n, edges);
    const auto t = std::uint16_t(n);
    const std::optional<std::uint16_t> dmax =
        data[1] % 2 ? std::optional<std::uint16_t>(std::uint16_t(data[2] % (n + 1))) : std::nullopt;
    std::size_t uncertain = 0;
    for (const auto& e : edges) uncertain += e.p != 0.0 && e.p != 1.0;

    const rel::FactoringOptions engines[] = {
        {.edgeOrder = rel::EdgeOrder::Input}, {.method = rel::Method::Factoring}, {}};
    for (const auto& options : engines) {
        const rel::Profile profile = rel::ReliabilityProfile(g, 1, t, dmax, options);
        if (profile.joined &&
            (profile.from > profile.constantFrom ||
             profile.values.size() != std::size_t(profile.constantFrom - profile.from) + 1))
            std::abort();
        const std::uint32_t top = dmax ? *dmax : std::uint32_t(n);
        for (std::uint32_t d = 0; d <= top; ++d) {
            const double single = rel::CalcDiamConstrReliab(g, 1, t, std::uint16_t(d), options);
            const double value = profile.at(d);
            if (options.edgeOrder == rel::EdgeOrder::Input ||
                options.method == rel::Method::Factoring) {
                if (std::bit_cast<std::uint64_t>(value) != std::bit_cast<std::uint64_t>(single))
                    std::abort();
            } else if (std::abs(value - single) > 1e-13 * single) {
                std::abort();
            }
            if (uncertain <= 14 &&
                std::abs(value - reltest::BruteForceUncertain(n, edges, 1, t, d)) > 1e-12)
                std::abort();
            if (d > 0 && value < profile.at(d - 1) * (1 - 1e-12)) std::abort();
        }
    }
    return 0;
}
