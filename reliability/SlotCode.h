// Slots of an open-addressing table that holds the numbers of its entries: the number beside
// bits of the entry's hash, so that a search compares only the entries whose bits match.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace rel {

// The code of a table of 2^idBits four-byte slots that holds numbers below 2^idBits (a table
// kept at most half full by number of entries, with room for a few numbers handed out ahead of
// their entries). A slot holds the number in its low idBits bits and, in the 32 - idBits bits
// the number leaves free, bits 32 and up of the entry's 64-bit hash; a table places its entries
// by other bits of the hash (the low ones). Past 2^32 slots no bits are left, and a slot is the
// number alone.
//
// Precondition: Slot(id, hash) is given an id for which Fits(id). Postcondition:
// Id(Slot(id, hash)) == id and Matches(Slot(id, hash), hash), for every id.
struct SlotCode {
    unsigned idBits;

    std::uint32_t Tag(std::uint64_t hash) const {
        return idBits >= 32 ? 0 : std::uint32_t(hash >> 32) & ((1u << (32 - idBits)) - 1);
    }
    std::uint32_t Slot(std::uint32_t id, std::uint64_t hash) const {
        return idBits >= 32 ? id : Tag(hash) << idBits | id;
    }
    std::uint32_t Id(std::uint32_t slot) const {
        return idBits >= 32 ? slot : slot & ((1u << idBits) - 1);
    }
    bool Fits(std::size_t id) const { return idBits >= 32 || id >> idBits == 0; }
    // Whether slot may hold an entry of this hash: its hash bits are the hash's.
    bool Matches(std::uint32_t slot, std::uint64_t hash) const {
        return idBits >= 32 || (slot ^ Tag(hash) << idBits) >> idBits == 0;
    }
};

// The code of a table of `slots` slots, a power of two.
inline SlotCode SlotCodeFor(std::size_t slots) {
    return {unsigned(std::countr_zero(slots))};
}

} // namespace rel
