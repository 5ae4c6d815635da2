#include "reliability/ChainDecomposition.h"

#include "graph/GraphOperations.h"
#include "reliability/BlockEngine.h"
#include "reliability/Contract.h"
#include "reliability/QueryPlan.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace rel {

void ExtractBlockGraph(const Graph& G, std::uint16_t b, const massiv& labels,
                       const std::vector<std::uint32_t>& positions, std::uint16_t& a,
                       std::uint16_t& c, Graph& blockGraph, massiv& newNumber) {
    massiv oldNumber{0};
    for (auto j : positions)
        if (newNumber[G.FO[j]] == 0) {
            newNumber[G.FO[j]] = std::uint16_t(oldNumber.size());
            oldNumber.push_back(G.FO[j]);
        }
    a = newNumber[a];
    c = newNumber[c];
    const std::size_t count = oldNumber.size() - 1;
    blockGraph.KAO.assign(count + 1, 0);
    blockGraph.FO.clear();
    blockGraph.P.clear();
    blockGraph.Q.clear();
    for (std::size_t l = 1; l <= count; ++l) {
        const std::uint16_t x = oldNumber[l];
        for (std::uint32_t j = G.KAO[x - 1]; j < G.KAO[x]; ++j)
            if (labels[j] == b) {
                blockGraph.FO.push_back(newNumber[G.FO[j]]);
                blockGraph.P.push_back(G.P[j]);
                if (!G.Q.empty()) blockGraph.Q.push_back(G.Q[j]);
            }
        blockGraph.KAO[l] = std::uint16_t(blockGraph.FO.size());
    }
    for (std::size_t l = 1; l <= count; ++l) newNumber[oldNumber[l]] = 0;
}

Chain FindChain(const Graph& G, std::uint16_t s, std::uint16_t t, const massiv& labels) {
    Chain chain;
    const SearchTree tree = BreadthFirst(G, s);
    if (tree.distance[t] == SearchTree::Unreached) return chain;

    // The path's FO entries from s to t.
    std::vector<std::uint32_t> entries;
    for (std::uint16_t v = t; v != s;) {
        const std::uint32_t j = tree.parent[v];
        entries.push_back(j);
        v = std::uint16_t(std::upper_bound(G.KAO.begin(), G.KAO.end(), j) - G.KAO.begin());
    }
    std::reverse(entries.begin(), entries.end());
    for (auto j : entries)
        if (labels[j] == 0) return chain;

    chain.ChainBlock = {0};
    chain.ChainVertex = {s};
    chain.MinDist = {0};
    std::uint16_t x = s;
    for (auto j : entries) {
        if (labels[j] != chain.ChainBlock.back()) {
            if (chain.ChainBlock.size() > 1) chain.ChainVertex.push_back(x); // a cut vertex
            chain.ChainBlock.push_back(labels[j]);
            chain.MinDist.push_back(0);
        }
        ++chain.MinDist.back();
        x = G.FO[j];
    }
    chain.ChainVertex.push_back(t);
    chain.K = std::uint16_t(chain.ChainBlock.size() - 1);
    return chain;
}

namespace {

// Cuts out each chain block in turn and hands it to visit(k, blockGraph, a, c, top), with a and
// c its ends and top = D - the other blocks' MinDist its largest budget; with largestLast, the
// block with the most edges comes last (the first of them, if several), the others in order.
template <typename Visit>
void ForEachChainBlock(const Graph& G, const Chain& chain, const massiv& labels, std::uint16_t D,
                       Visit visit, bool largestLast = false) {
    const std::size_t K = chain.K;
    std::uint32_t total = 0;
    for (std::size_t k = 1; k <= K; ++k) total += chain.MinDist[k];

    // FO positions of every chain block, ascending, so that each block is cut out in its own time.
    std::vector<std::uint32_t> rowOfBlock(labels.empty() ? 1 : labels.back() + 1, 0);
    for (std::size_t k = 1; k <= K; ++k) rowOfBlock[chain.ChainBlock[k]] = std::uint32_t(k);
    std::vector<std::vector<std::uint32_t>> positions(K + 1);
    for (std::uint32_t j = 0; j < G.FO.size(); ++j)
        if (labels[j] != 0 && rowOfBlock[labels[j]] != 0)
            positions[rowOfBlock[labels[j]]].push_back(j);

    std::vector<std::size_t> order(K);
    std::iota(order.begin(), order.end(), std::size_t(1));
    if (largestLast) {
        const auto largest = std::max_element(order.begin(), order.end(), [&](auto x, auto y) {
            return positions[x].size() < positions[y].size();
        });
        std::rotate(largest, largest + 1, order.end());
    }
    massiv newNumber(G.KAO.size(), 0);
    Graph blockGraph;
    for (std::size_t k : order) {
        std::uint16_t a = chain.ChainVertex[k - 1];
        std::uint16_t c = chain.ChainVertex[k];
        ExtractBlockGraph(G, chain.ChainBlock[k], labels, positions[k], a, c, blockGraph,
                          newNumber);
        visit(k, blockGraph, a, c, std::uint16_t(D - (total - chain.MinDist[k])));
    }
}

} // namespace

std::vector<BlockRow> BuildBlockRows(const Graph& G, const Chain& chain, const massiv& labels,
                                     std::uint16_t D, const FactoringOptions& options,
                                     FactoringStats* stats, bool oneBound) {
    std::vector<BlockRow> rows(chain.K + 1);
    FactoringStats local;
    FactoringStats& st = stats ? *stats : local;
    const bool truncate =
        oneBound && options.method == Method::Diagram && options.edgeOrder == EdgeOrder::Auto;
    std::size_t visited = 0;
    ForEachChainBlock(
        G, chain, labels, D,
        [&](std::size_t k, const Graph& blockGraph, std::uint16_t a, std::uint16_t c,
            std::uint16_t top) {
            BlockRow& row = rows[k];
            row.minDist = row.first = chain.MinDist[k];
            row.top = top;
            if (truncate && ++visited == chain.K) {
                // Every other row is known. Below D less their longest paths, this block's
                // budgets meet only the others' values from their longest on, which are
                // constant: the combination needs R and Q of this block from there alone.
                std::uint32_t others = 0;
                for (std::size_t j = 1; j <= chain.K; ++j)
                    if (j != k) others += rows[j].longest;
                if (D > others)
                    row.first =
                        std::uint16_t(std::clamp<std::uint32_t>(D - others, row.minDist, top));
            }
            const BudgetValues values =
                BlockReliabilities(blockGraph, a, c, row.first, top, options, st);
            row.longest = values.longest;
            REL_ENSURE(row.minDist <= row.first && row.first <= row.longest && row.longest <= top,
                       "a block row from its first budget to its longest path");
            row.values.resize(std::size_t(row.longest - row.minDist) + 1);
            row.failures.resize(row.values.size());
            for (std::uint32_t w = row.minDist; w <= row.longest; ++w) {
                row.values[w - row.minDist] = values.at(w);
                row.failures[w - row.minDist] = values.failureAt(w);
            }
        },
        truncate);
    return rows;
}

std::size_t ChainVertices(const Graph& G, const Chain& chain, const massiv& labels) {
    std::vector<char> inChain(labels.empty() ? 1 : labels.back() + 1, 0);
    for (std::size_t k = 1; k <= chain.K; ++k) inChain[chain.ChainBlock[k]] = 1;
    std::size_t count = 0;
    for (std::size_t u = 1; u < G.KAO.size(); ++u)
        for (std::uint32_t j = G.KAO[u - 1]; j < G.KAO[u]; ++j)
            if (labels[j] != 0 && inChain[labels[j]]) {
                ++count;
                break;
            }
    return count;
}

Chance UnboundedChain(const Graph& G, const Chain& chain, const massiv& labels, std::uint16_t D,
                      const FactoringOptions& options, FactoringStats* stats) {
    FactoringStats local;
    FactoringStats& st = stats ? *stats : local;
    std::vector<Chance> blocks(chain.K + 1);
    ForEachChainBlock(G, chain, labels, D,
                      [&](std::size_t k, const Graph& blockGraph, std::uint16_t a, std::uint16_t c,
                          std::uint16_t top) {
                          const BudgetValues values =
                              BlockReliabilities(blockGraph, a, c, top, top, options, st);
                          blocks[k] = {values.values.back(), values.failures.back()};
                      });
    // From the last block back: the chain fails in block k, or gets past it and fails later.
    // (Where the rest always fails, Q_k + R_k can round above 1: a probability stays within 1.)
    Chance out = Sure;
    for (std::size_t k = chain.K; k >= 1; --k)
        out = {blocks[k].r * out.r, std::min(1.0, double(static_cast<long double>(blocks[k].q) +
                                                         static_cast<long double>(blocks[k].r) *
                                                             static_cast<long double>(out.q)))};
    return out;
}

CombinedValues CombineChances(const std::vector<BlockRow>& rows, std::uint16_t Dlo,
                              std::uint16_t Dhi, Budget* budget) {
    const std::size_t K = rows.size() - 1;
    // Budgets that reach position k: a bound of Dlo..Dhi less what blocks 1..k-1 took, each
    // between its minDist and its longest length (a step beyond adds exactly 0 and is skipped).
    std::vector<std::int64_t> lo(K + 2), hi(K + 2), rest(K + 2, 0);
    for (std::size_t k = K; k >= 1; --k) rest[k] = rest[k + 1] + rows[k].minDist;
    std::int64_t takenMin = 0, takenMax = 0;
    for (std::size_t k = 1; k <= K; ++k) {
        hi[k] = std::int64_t(Dhi) - takenMin;
        lo[k] = std::max(std::int64_t(Dlo) - takenMax, rest[k]);
        takenMin += rows[k].minDist;
        takenMax += rows[k].longest;
    }
    std::size_t charged = 0;
    auto charge = [&](std::size_t size) {
        if (!budget) return;
        budget->Release(charged);
        charged = size * sizeof(double) * 4;
        budget->Charge(charged);
    };

    // Value of positions k..K for the budgets lo[k]..hi[k], from the last block backwards; the
    // last block gives its cumulative value. V_k(d) is a function of d alone, so every bound of
    // the range gets the double a single bound would.
    // W_k(d), the probability that positions k..K need more than d edges, alongside: the block
    // takes i <= d - rest[k+1] edges and the later ones more than d - i, or more than
    // d - rest[k+1] itself.
    const bool failures = std::all_of(rows.begin() + 1, rows.end(), [](const BlockRow& row) {
        return row.failures.size() == row.values.size();
    });
    std::vector<double> next, current, nextQ, currentQ;
    charge(std::size_t(std::max<std::int64_t>(hi[K] - lo[K] + 1, 0)));
    for (std::int64_t d = lo[K]; d <= hi[K]; ++d) {
        next.push_back(rows[K].at(std::uint32_t(d)));
        if (failures) nextQ.push_back(rows[K].failureAt(std::uint32_t(d)));
    }
    for (std::size_t k = K - 1; k >= 1; --k) {
        const BlockRow& row = rows[k];
        const auto size = std::size_t(std::max<std::int64_t>(hi[k] - lo[k] + 1, 0));
        charge(std::max(size, next.size()));
        current.assign(size, 0.0);
        currentQ.assign(failures ? size : 0, 0.0);
        for (std::int64_t d = lo[k]; d <= hi[k]; ++d) {
            if (budget) budget->Poll();
            double total = 0.0;
            const std::int64_t last = std::min<std::int64_t>(d - rest[k + 1], row.longest);
            // Q's sum starts with the block alone taking too many edges.
            long double missed =
                failures ? row.failureAt(std::uint32_t(std::max<std::int64_t>(d - rest[k + 1], 0)))
                         : 0.0L;
            for (std::int64_t i = row.minDist; i <= last; ++i) {
                const std::size_t later = std::size_t(d - i - lo[k + 1]);
                const long double delta = static_cast<long double>(row.at(std::uint32_t(i))) -
                                          static_cast<long double>(row.at(std::uint32_t(i - 1)));
                if (delta != 0.0L)
                    total = double(static_cast<long double>(total) +
                                   delta * static_cast<long double>(next[later]));
                if (!failures) continue;
                const long double exactly =
                    i == row.minDist
                        ? static_cast<long double>(row.at(std::uint32_t(i)))
                        : static_cast<long double>(row.failureAt(std::uint32_t(i - 1))) -
                              static_cast<long double>(row.failureAt(std::uint32_t(i)));
                if (exactly != 0.0L) missed += exactly * static_cast<long double>(nextQ[later]);
            }
            current[std::size_t(d - lo[k])] = total;
            // Where the later blocks always fail, the sum can round just above 1.
            if (failures) currentQ[std::size_t(d - lo[k])] = std::min(1.0, double(missed));
        }
        next.swap(current);
        nextQ.swap(currentQ);
        if (budget) budget->PollNow();
    }
    // V_1 and W_1 for the bounds Dlo..Dhi; a bound below every block's distance gets 0 and 1.
    CombinedValues out;
    for (std::int64_t d = Dlo; d <= Dhi; ++d) {
        const bool inside = d >= lo[1] && d <= hi[1];
        out.values.push_back(inside ? next[std::size_t(d - lo[1])] : 0.0);
        if (failures) out.failures.push_back(inside ? nextQ[std::size_t(d - lo[1])] : 1.0);
    }
    if (budget) budget->Release(charged);
    return out;
}

std::vector<double> CombineBlocks(const std::vector<BlockRow>& rows, std::uint16_t Dlo,
                                  std::uint16_t Dhi, Budget* budget) {
    return CombineChances(rows, Dlo, Dhi, budget).values;
}

double CombineBlocks(const std::vector<BlockRow>& rows, std::uint16_t D) {
    return CombineBlocks(rows, D, D, nullptr).front();
}

double DecompDiamConstrReliab(const Graph& G, std::uint16_t s, std::uint16_t t, std::uint16_t D,
                              const FactoringOptions& options, FactoringStats* stats,
                              std::uint16_t* chainBlocks) {
    const PlannedValues planned = PlanQuery(G, s, t, D, D, options, stats);
    if (chainBlocks) *chainBlocks = planned.chainBlocks;
    return planned.at(D);
}

} // namespace rel
