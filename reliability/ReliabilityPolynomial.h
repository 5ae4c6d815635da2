// The reliability as a polynomial in the common edge reliability p.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/CalcOptions.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rel {

// R(p) = sum over k of N_k p^k (1 - p)^(m - k), where N_k counts the sets of k working edges
// (out of the graph's m) that join s and t by a path of at most D edges.
struct Polynomial {
    std::size_t edges = 0;           // m
    std::vector<std::string> counts; // N_0 .. N_m, exact, in decimal

    // R(p), summed in 256-bit floating point and rounded once.
    double Value(double p) const;
    // Q = 1 - R at the common failure probability q, summed over the failing edge sets
    // (C(m, k) - N_k of them with k working edges) in 256-bit floating point and rounded once:
    // full relative precision however small Q is.
    double Failure(double q) const;
};

// The counts N_k for G, s, t and D, whatever reliabilities G's edges carry. Computed on the
// decision diagram of the bounded s-t paths of the whole graph, with exact (GMP) integers.
// Same refusals and exceptions as CalcDiamConstrReliab; memory for the counts is charged to the
// budget. s = t counts every edge set; s or t outside 1..n, or t beyond D, counts none.
// links, when not empty, gives each FO entry the number of parallel links its edge stands for
// (as the graph readers merge them): the counts are then of working links, m their total, an
// edge working when one of its links does. It throws std::invalid_argument where links is not
// one count of at least 1 per FO entry, alike at both ends of an edge.
Polynomial ReliabilityPolynomial(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                                 const FactoringOptions& options = {},
                                 const std::vector<std::uint32_t>& links = {});

} // namespace rel
