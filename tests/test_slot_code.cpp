// The slots of the open-addressing tables: a number kept whole beside the hash bits the table's
// size leaves room for.
#include "reliability/SlotCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using rel::SlotCode;
using rel::SlotCodeFor;

// From the first table to past 2^32 slots, where no bits are left: the number comes back whole,
// no number's slot is empty (0) or all ones, a slot matches its own hash, and the bits that place
// an entry (the low 32, and from 2^18 slots, where the unique table has segments, the top twelve)
// are not the ones kept, while every bit that is kept tells two hashes apart.
TEST(SlotCode, KeepsTheNumberBesideTheHashBitsLeft) {
    const std::uint64_t hashes[] = {0, ~std::uint64_t(0), 0x0123456789ABCDEFull,
                                    0xFFFFFFFF00000000ull, 0x00000000FFFFFFFFull};
    for (const unsigned idBits : {7u, 10u, 18u, 27u, 31u, 32u, 33u}) {
        const SlotCode code = SlotCodeFor(std::size_t(1) << idBits);
        ASSERT_EQ(code.idBits, idBits);
        const std::uint64_t most =
            std::min<std::uint64_t>((std::uint64_t(1) << idBits) - 1, UINT32_MAX);
        for (const std::uint64_t id : {std::uint64_t(2), std::uint64_t(3), most / 2, most}) {
            EXPECT_TRUE(code.Fits(id)) << idBits << ' ' << id;
            for (const std::uint64_t hash : hashes) {
                const std::uint32_t slot = code.Slot(std::uint32_t(id), hash);
                EXPECT_NE(slot, 0u);
                if (id <= most / 2) {
                    EXPECT_NE(slot, UINT32_MAX) << "below half the slots";
                }
                EXPECT_EQ(code.Id(slot), id) << idBits << ' ' << id << ' ' << hash;
                EXPECT_TRUE(code.Matches(slot, hash));
                const std::uint64_t segment = idBits >= 18 ? 0xFFF0000000000000ull : 0;
                const std::uint64_t moved = hash ^ segment ^ 0xFFFFFFFFull;
                EXPECT_EQ(code.Slot(std::uint32_t(id), moved), slot);
                EXPECT_TRUE(code.Matches(slot, moved));
            }
        }
        if (idBits < 32) {
            EXPECT_FALSE(code.Fits(std::uint64_t(1) << idBits));
            for (unsigned bit = 32; bit < 64 - idBits; ++bit) {
                const std::uint64_t other = std::uint64_t(1) << bit;
                EXPECT_NE(code.Slot(5, 0), code.Slot(5, other)) << idBits << ' ' << bit;
                EXPECT_FALSE(code.Matches(code.Slot(5, 0), other)) << idBits << ' ' << bit;
            }
        } else {
            EXPECT_TRUE(code.Fits(UINT32_MAX));
            EXPECT_TRUE(code.Matches(12345, 0x0123456789ABCDEFull)) << "no bits left to tell";
        }
    }
}

} // namespace
