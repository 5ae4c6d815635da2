// Tuples of diagram nodes interned under numbers that stay: the memo of a conjunction.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/Contract.h"
#include "reliability/diagram/Chunked.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rel::diagram {

// Each tuple added gets the next number, 0, 1, 2, ...; Find gives it back for an equal tuple.
// The tuples' words lie back to back in chunks and are found through one open-addressing table
// of numbers, so that tens of millions of tuples are a few large blocks, given back at once,
// rather than two small allocations each (whose freeing alone took seconds, and held up a
// stopped calculation). Memory is charged to the budget as it is taken.
//
// Preconditions: the budget outlives the table; fewer than 2^32 - 3 tuples (the numbers above
// are the caller's to use).
class TupleTable {
public:
    using Tuple = std::vector<std::uint32_t>;
    static constexpr std::uint32_t Missing = UINT32_MAX;

    explicit TupleTable(Budget& budget) : budget_(budget), words_(budget), start_(budget) {
        start_.push_back(0);
    }
    TupleTable(const TupleTable&) = delete;
    TupleTable& operator=(const TupleTable&) = delete;
    ~TupleTable() { budget_.Release(slots_.capacity() * sizeof(Slot)); }

    std::size_t size() const { return start_.size() - 1; }

    // The number of a tuple equal to `tuple`, or Missing.
    std::uint32_t Find(const Tuple& tuple) const {
        if (slots_.empty()) return Missing;
        const std::uint32_t hash = Hash(tuple);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot slot = slots_[i];
            if (slot.id == Missing) return Missing;
            if (slot.hash == hash && Equal(slot.id, tuple)) return slot.id;
        }
    }

    // Starts loading the slot where Find(tuple) begins, for a Find soon after.
    void Prefetch(const Tuple& tuple) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[Hash(tuple) & (slots_.size() - 1)]);
    }

    // Adds a tuple that Find does not know; returns its number, size() - 1 after the call.
    std::uint32_t Add(const Tuple& tuple) {
        REL_ENSURE(size() + 3 < Missing, "more tuples than numbers");
        if (4 * (size() + 1) > 3 * slots_.size()) Grow();
        const auto id = std::uint32_t(size());
        for (std::uint32_t word : tuple) words_.push_back(word);
        start_.push_back(words_.size());
        Place({id, Hash(tuple)});
        return id;
    }

    // The tuple numbered id, as a new vector.
    Tuple operator[](std::uint32_t id) const {
        Tuple out;
        for (std::size_t w = start_[id]; w < start_[id + 1]; ++w) out.push_back(words_[w]);
        return out;
    }

    static std::uint32_t Hash(const Tuple& tuple) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::uint32_t f : tuple) h = (h ^ f) * 0xBF58476D1CE4E5B9ull + (h >> 31);
        return std::uint32_t(h ^ (h >> 29) ^ (h >> 32));
    }

private:
    bool Equal(std::uint32_t id, const Tuple& tuple) const {
        const std::size_t from = start_[id];
        if (start_[id + 1] - from != tuple.size()) return false;
        for (std::size_t k = 0; k < tuple.size(); ++k)
            if (words_[from + k] != tuple[k]) return false;
        return true;
    }
    // A number with its tuple's hash, which spares reading the tuples that differ in it and
    // lets the table grow without reading any (the 7 x 7 grid with three terminals at D = 14
    // took 5.5-6.6 s with bare numbers, 3.8-4.8 s with the hash beside them). With it the table
    // may fill to three quarters, which keeps the slots' memory within a third of that of bare
    // numbers at half (the same on that grid, whose table size is a power of two either way).
    struct Slot {
        std::uint32_t id = Missing, hash = 0;
    };

    void Place(Slot slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = slot.hash & mask;
        while (slots_[i].id != Missing) i = (i + 1) & mask;
        slots_[i] = slot;
    }
    // Doubles the table (at least 64 slots) and places every tuple again.
    // The hash has 32 bits: past 2^32 slots, which the numbers never need, the upper half of
    // the table would stay empty.
    void Grow() {
        const std::size_t count = std::max<std::size_t>(64, 2 * slots_.size());
        budget_.Charge(count * sizeof(Slot));
        std::vector<Slot> bigger(count);
        bigger.swap(slots_);
        budget_.Release(bigger.capacity() * sizeof(Slot));
        for (const Slot& slot : bigger)
            if (slot.id != Missing) Place(slot);
    }

    Budget& budget_;
    Chunked<std::uint32_t> words_;
    Chunked<std::uint64_t> start_; // tuple id's words are [start_[id], start_[id + 1])
    std::vector<Slot> slots_;
};

} // namespace rel::diagram
