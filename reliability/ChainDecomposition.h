// Decomposition of an s-t query along the chain of blocks that every s-t path crosses.
#pragma once

#include "graph/TypesUnit.h"
#include "reliability/PathFactoring.h"

#include <cstdint>
#include <vector>

namespace rel {

// Cuts block b out of G as a graph of its own.
//
// The block's vertices are numbered 1..count in the order in which they first occur as the far
// end of one of the block's FO entries in FO order; each keeps its FO entries of block b in FO
// order, with their reliabilities (and failure probabilities). On entry a and c are vertex numbers
// of G, on return their numbers in blockGraph (0 when the vertex is not in the block).
// Preconditions: positions lists the FO positions labelled b, ascending; newNumber has
// G.KAO.size() entries, all 0, and is all 0 again on return (one array serves a whole chain).
void ExtractBlockGraph(const Graph& G, std::uint16_t b, const massiv& labels,
                       const std::vector<std::uint32_t>& positions, std::uint16_t& a,
                       std::uint16_t& c, Graph& blockGraph, massiv& newNumber);

// The chain of an s-t query: K blocks, block k joining ChainVertex[k-1] to ChainVertex[k].
struct Chain {
    std::uint16_t K = 0;
    massiv ChainBlock;  // K + 1 entries; entry 0 is 0
    massiv ChainVertex; // K + 1 entries; entry 0 is s, entry K is t
    massiv MinDist;     // K + 1 entries; entry k: distance from ChainVertex[k-1] to ChainVertex[k]
};

// Finds the chain blocks, in order from s, from one shortest s-t path: a simple path crosses
// exactly the chain blocks, each in one piece, and a shortest path crosses each in a shortest
// way. K = 0 when t is not reached or s lies outside the labelled component. O(n + FO.size()).
Chain FindChain(const Graph& G, std::uint16_t s, std::uint16_t t, const massiv& labels);

// The reliability of one chain block by distance budget.
//
// R(w) = 0 for w < minDist; values[w - minDist] for minDist <= w <= longest; values.back() for
// longest < w <= top (no path of the block within top is longer than longest). Budgets above top
// are never asked for. failures, when given, holds Q(w) = 1 - R(w) to full relative precision
// in the same places (BudgetValues::failures); rows without it combine to R alone.
// A row built for one bound may start later (first > minDist): below first it holds 0 and 1 in
// place of R and Q, and longest may then stand above the block's own (at least first). Combined
// for that bound, the steps below first add up into the one at first (BuildBlockRows).
struct BlockRow {
    std::uint16_t minDist = 0;
    std::uint16_t longest = 0;
    std::uint16_t top = 0;
    std::vector<double> values;
    std::vector<double> failures{};
    std::uint16_t first = 0; // R and Q are held from max(minDist, first) on

    double at(std::uint32_t w) const {
        if (w < minDist) return 0.0;
        return w >= longest ? values.back() : values[w - minDist];
    }
    double failureAt(std::uint32_t w) const {
        if (w < minDist) return 1.0;
        return w >= longest ? failures.back() : failures[w - minDist];
    }
};

// Rows 1..K of the block table (row 0 is empty): each block's reliability for the budgets from
// MinDist[k] to its largest budget top(k) = D - sum of the other blocks' MinDist, from the engine
// the options name (BlockReliabilities), kept up to the longest path length L within top(k).
//
// With oneBound, under the diagram method's automatic order, the rows serve the bound D alone, and
// the block with the most edges is run last and only from the budget
// first = max(MinDist[k], D - sum of the other rows' longest): below that, the other blocks take
// every edge they can use at most, so the combination at D needs no R(w) of the block but
// R(first). It pays where a large block follows small ones: each budget of a closure's range
// costs diagram nodes of its own, and the small budgets of a large block cost the most (Cogentco,
// 1 to 150 at D = 100: 12.3 million splits for the budgets 13 to 98, 0.16 million for 98 alone).
// The factoring methods and the input order keep every row whole: their doubles are the
// reference ones. Output: minDist <= first <= longest <= top in every row, asserted in checking
// builds.
// Precondition: K >= 2 and D >= the sum of MinDist.
std::vector<BlockRow> BuildBlockRows(const Graph& G, const Chain& chain, const massiv& labels,
                                     std::uint16_t D, const FactoringOptions& options = {},
                                     FactoringStats* stats = nullptr, bool oneBound = false);

// The number of vertices of the chain blocks. No simple s-t path has more edges than this less
// one, so from that bound on the chain's reliability no longer depends on the bound.
std::size_t ChainVertices(const Graph& G, const Chain& chain, const massiv& labels);

// The reliability of the chain where the bound binds no path: the product of the blocks' values,
// each at its largest budget, with the failure probability summed as Q_1 + R_1 (Q_2 + R_2 (...))
// to full relative precision.
// Precondition: K >= 2 and D + 1 >= ChainVertices(G, chain, labels).
Chance UnboundedChain(const Graph& G, const Chain& chain, const massiv& labels, std::uint16_t D,
                      const FactoringOptions& options = {}, FactoringStats* stats = nullptr);

// Probability that the chain blocks 1..K are crossed together within D edges: the convolution
// over the number of edges each block takes, the last block contributing its cumulative value.
// Each (budget, position) value is computed once, and steps where a block's value does not grow
// are skipped (they add exactly 0), so long chains finish at once.
// Precondition: rows.size() = K + 1 with K >= 1; each row meets the contract above.
double CombineBlocks(const std::vector<BlockRow>& rows, std::uint16_t D);

// The same for every bound Dlo..Dhi in one backward pass: entry d - Dlo is the double
// CombineBlocks(rows, d) gives. The rows must reach Dhi (each row's top at least Dhi less the
// other blocks' minDist). The budget, when given, is charged for the work arrays and polled.
std::vector<double> CombineBlocks(const std::vector<BlockRow>& rows, std::uint16_t Dlo,
                                  std::uint16_t Dhi, Budget* budget);

// R and Q of the chain for every bound Dlo..Dhi: values as CombineBlocks gives them, and failures,
// the probability that the blocks together need more than d edges (or one of them cannot be
// crossed), summed from the rows' failures without ever forming 1 - R. A block's chance of taking
// exactly i > minDist edges is Q(i - 1) - Q(i): its rounding error is a small part of the
// probability that the block takes i edges or more, which the sum for that bound holds in full,
// so each bound's Q keeps its relative precision. failures is empty when some row has none.
struct CombinedValues {
    std::vector<double> values, failures;
};
CombinedValues CombineChances(const std::vector<BlockRow>& rows, std::uint16_t Dlo,
                              std::uint16_t Dhi, Budget* budget);

// Reliability of a query at bound D through the query planner (PlanQuery at the one bound).
// chainBlocks, when given, receives K (0 when s lies outside the labelled component).
double DecompDiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                              const FactoringOptions& options = {}, FactoringStats* stats = nullptr,
                              std::uint16_t* chainBlocks = nullptr);

} // namespace rel
