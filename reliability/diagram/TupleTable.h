// Tuples of diagram nodes interned under numbers that stay: the memo of a conjunction.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/Contract.h"
#include "reliability/diagram/Chunked.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rel::diagram {

// Each tuple added gets the next number, 0, 1, 2, ...; Find gives it back for an equal tuple.
// The tuples lie back to back in chunks, each as its number, its length and its words, and are
// found through one open-addressing table whose slots hold where a tuple lies beside bits of its
// hash, so that tens of millions of tuples are a few large blocks, given back at once, rather
// than two small allocations each (whose freeing alone took seconds, and held up a stopped
// calculation). Memory is charged to the budget as it is taken.
//
// Preconditions: the budget outlives the table; fewer than 2^32 - 3 tuples (the numbers above
// are the caller's to use), of fewer than 2^32 words each, 2^(64 - HashBitCount) words in all.
// HashBitCount is below 32 (28 but in tests of the tables past that size).
template <unsigned HashBitCount> class BasicTupleTable {
public:
    using Tuple = std::vector<std::uint32_t>;
    static constexpr std::uint32_t Missing = UINT32_MAX;

    explicit BasicTupleTable(Budget& budget) : budget_(budget), words_(budget) {}
    BasicTupleTable(const BasicTupleTable&) = delete;
    BasicTupleTable& operator=(const BasicTupleTable&) = delete;
    ~BasicTupleTable() { budget_.Release(slots_.capacity() * sizeof(Slot)); }

    std::size_t size() const { return count_; }

    // The number of a tuple equal to `tuple`, or Missing.
    std::uint32_t Find(const Tuple& tuple) const {
        if (slots_.empty()) return Missing;
        const std::uint32_t hash = Hash(tuple);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot slot = slots_[i];
            if (slot == Empty) return Missing;
            if (HashBits(slot) == (hash & HashMask) && Equal(Offset(slot), tuple))
                return words_[Offset(slot)];
        }
    }

    // Starts loading the slot where Find(tuple) begins, for a Find soon after.
    void Prefetch(const Tuple& tuple) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[Hash(tuple) & (slots_.size() - 1)]);
    }

    // Adds a tuple that Find does not know; returns its number, size() - 1 after the call.
    std::uint32_t Add(const Tuple& tuple) {
        REL_ENSURE(count_ + 3 < Missing, "more tuples than numbers");
        const std::uint64_t offset = words_.size();
        REL_ENSURE(offset + tuple.size() + 2 <= OffsetMask, "more words than the slots address");
        if (4 * (count_ + 1) > 3 * slots_.size()) Grow();
        const auto id = std::uint32_t(count_++);
        words_.push_back(id);
        words_.push_back(std::uint32_t(tuple.size()));
        for (std::uint32_t word : tuple) words_.push_back(word);
        const std::uint32_t hash = Hash(tuple);
        Place(offset << HashBitCount | (hash & HashMask), hash);
        return id;
    }

    // Forgets every tuple, so that numbers start again from 0, keeping the memory taken for the
    // tuples to come: a search that fills a table level after level reuses warm memory, where
    // freeing it to take it again left the process twice its charge (the allocator's pieces).
    // The slots shrink to what as many tuples as there were need, so that a level after a large
    // one does not sweep them all.
    void Clear() {
        words_.Clear();
        std::size_t count = 64;
        while (4 * (count_ + 1) > 3 * count) count *= 2;
        count_ = 0;
        if (count < slots_.size()) {
            budget_.Release(slots_.capacity() * sizeof(Slot));
            std::vector<Slot>().swap(slots_);
            budget_.Charge(count * sizeof(Slot));
            slots_.assign(count, Empty);
        } else {
            std::fill(slots_.begin(), slots_.end(), Empty);
        }
    }

    // Calls visit(number, tuple) for every tuple, in the order they were added.
    template <typename Visit> void ForEach(Visit visit) const {
        Tuple tuple;
        for (std::size_t at = 0; at < words_.size(); at += 2 + words_[at + 1]) {
            Read(at, tuple);
            visit(words_[at], tuple);
        }
    }

    static std::uint32_t Hash(const Tuple& tuple) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::uint32_t f : tuple) h = (h ^ f) * 0xBF58476D1CE4E5B9ull + (h >> 31);
        return std::uint32_t(h ^ (h >> 29) ^ (h >> 32));
    }

private:
    // A slot: where the tuple's number lies in words_ (the high bits), and the low HashBitCount
    // bits of its hash. Find reads a tuple's words straight from the slot (a number in the slot
    // would take another read, of where its words lie: a third of Find's time on the 10 x 5 grid
    // with three terminals). The hash bits spare reading the tuples that differ in them and let the
    // table grow without reading any up to 2^HashBitCount slots. With them the table may fill
    // to three quarters.
    using Slot = std::uint64_t;
    static constexpr std::uint64_t HashMask = (std::uint64_t(1) << HashBitCount) - 1;
    static constexpr std::uint64_t OffsetMask = (std::uint64_t(1) << (64 - HashBitCount)) - 1;
    static constexpr Slot Empty = ~Slot(0);
    static std::uint64_t Offset(Slot slot) { return slot >> HashBitCount; }
    static std::uint32_t HashBits(Slot slot) { return std::uint32_t(slot & HashMask); }

    bool Equal(std::uint64_t at, const Tuple& tuple) const {
        if (words_[at + 1] != tuple.size()) return false;
        for (std::size_t k = 0; k < tuple.size(); ++k)
            if (words_[at + 2 + k] != tuple[k]) return false;
        return true;
    }
    // The words of the tuple at `at` into out.
    void Read(std::uint64_t at, Tuple& out) const {
        out.resize(words_[at + 1]);
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = words_[at + 2 + k];
    }
    // The hash of the tuple at `at`, read from its words.
    std::uint32_t HashAt(std::uint64_t at) const {
        Tuple tuple;
        Read(at, tuple);
        return Hash(tuple);
    }

    void Place(Slot slot, std::uint32_t hash) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i] != Empty) i = (i + 1) & mask;
        slots_[i] = slot;
    }
    // Doubles the table (at least 64 slots) and places every tuple again: by the slots' hash
    // bits while they cover the table's size, beyond that by the tuples' words.
    void Grow() {
        const std::size_t count = std::max<std::size_t>(64, 2 * slots_.size());
        budget_.Charge(count * sizeof(Slot));
        std::vector<Slot> bigger(count, Empty);
        bigger.swap(slots_);
        budget_.Release(bigger.capacity() * sizeof(Slot));
        const bool bitsSuffice = count <= (std::size_t(1) << HashBitCount);
        for (const Slot slot : bigger)
            if (slot != Empty) Place(slot, bitsSuffice ? HashBits(slot) : HashAt(Offset(slot)));
    }

    Budget& budget_;
    Chunked<std::uint32_t> words_; // per tuple: its number, its length, its words
    std::size_t count_ = 0;
    std::vector<Slot> slots_;
};

using TupleTable = BasicTupleTable<28>;

} // namespace rel::diagram
