// What the parts of the decision-diagram engine share: an edge of the chosen order and the two
// terminal nodes.
#pragma once

#include <cstdint>

namespace rel::diagram {

struct Edge {
    std::uint16_t u, v;
    double p; // works
    double q; // fails (FailureOf)
};

constexpr std::uint32_t Bottom = 0, Top = 1;
constexpr std::uint32_t TerminalVar = UINT32_MAX;

} // namespace rel::diagram
