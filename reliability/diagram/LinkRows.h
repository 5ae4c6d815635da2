// Rows of exact counts by the number of working links, for the levels of a sequence whose edges
// may each stand for several parallel links. A level of k links works in C(k, j) ways with j of
// them working (j = 1..k) and fails in one, all k down; with one link per level these are the
// plain counts of working edges.
#pragma once

#include "reliability/diagram/DiagramCommon.h"

#include <gmpxx.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rel::diagram {

// C(count, k) for k = 0..count.
inline std::vector<mpz_class> BinomialRow(std::size_t count) {
    std::vector<mpz_class> row(count + 1);
    mpz_class c = 1;
    for (std::size_t k = 0; k <= count; ++k) {
        row[k] = c;
        c = c * mpz_class(count - k) / mpz_class(k + 1);
    }
    return row;
}

// Adds to counts (by working links, as many entries as links in all) the counts `relevant` of
// the links on some route times the ways of the `free` links on none, which work or fail freely.
// poll() is called before each entry of relevant.
template <typename Poll>
void AddFreeLinks(std::vector<mpz_class>& counts, const std::vector<mpz_class>& relevant,
                  std::size_t free, Poll poll) {
    const std::vector<mpz_class> freeRow = BinomialRow(free);
    for (std::size_t k = 0; k < relevant.size(); ++k) {
        poll();
        for (std::size_t j = 0; j < freeRow.size(); ++j) counts[k + j] += relevant[k] * freeRow[j];
    }
}

class LinkRows {
public:
    explicit LinkRows(const std::vector<Edge>& seq) : from_(seq.size() + 1, 0), seq_(seq) {
        for (std::size_t i = seq.size(); i-- > 0;) from_[i] = from_[i + 1] + seq[i].links;
    }

    // The links of the levels from `level` to the end: a row for them has From(level) + 1 entries.
    std::size_t From(std::uint32_t level) const { return from_[level]; }

    // Every assignment of the levels' links from `level` on, by working links.
    std::vector<mpz_class> All(std::uint32_t level) const { return BinomialRow(From(level)); }

    // Multiplies row by (1 + x) once per link of the levels from..to - 1, which nothing decides:
    // each works or fails freely. poll() is called before each pass over the row. Precondition:
    // row has From(from) + 1 entries, those beyond From(to) zero.
    template <typename Poll>
    void Free(std::vector<mpz_class>& row, std::uint32_t from, std::uint32_t to, Poll poll) const {
        for (std::size_t times = from_[from] - from_[to]; times > 0; --times) {
            poll();
            for (std::size_t k = row.size() - 1; k > 0; --k) row[k] += row[k - 1];
        }
    }

    // Adds to row, for the level's edge working, the row `works` of the levels below it times
    // (1 + x)^k - 1, the ways of k links with at least one working. poll() is called before each
    // pass over the row. Preconditions: row has From(level) + 1 entries, works From(level + 1) + 1.
    template <typename Poll>
    void AddWorking(std::vector<mpz_class>& row, const std::vector<mpz_class>& works,
                    std::uint32_t level, Poll poll) const {
        const std::uint32_t k = seq_[level].links;
        if (k == 1) {
            for (std::size_t i = 0; i < works.size(); ++i) row[i + 1] += works[i];
            return;
        }
        std::vector<mpz_class> grown(row.size());
        std::copy(works.begin(), works.end(), grown.begin());
        Free(grown, level, level + 1, poll);
        for (std::size_t i = 0; i < works.size(); ++i) grown[i] -= works[i];
        for (std::size_t i = 0; i < row.size(); ++i) row[i] += grown[i];
    }

private:
    std::vector<std::size_t> from_;
    const std::vector<Edge>& seq_;
};

} // namespace rel::diagram
