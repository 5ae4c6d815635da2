// A growing array kept in chunks of a fixed size, for the diagram's per-node tables.
#pragma once

#include "reliability/CalcOptions.h"
#include "reliability/diagram/HugePages.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace rel::diagram {

// Past its first chunk, appending never moves what is there: a table of hundreds of millions of
// entries grows without the copy, and the old and new blocks side by side, that doubling a vector
// costs. The first chunk grows as a vector does, so that the many small diagrams of a calculation
// (order trials, chains of blocks) take no more than they use. Memory is charged to the budget as
// it is taken and released with the array. The chunks past the first are carved from slabs of a
// few huge pages (HugePages.h), so that a large table is read through few address translations.
//
// Precondition: the budget outlives the array. References to entries stay valid as the array
// grows only from index ChunkSize on.
template <typename T> class Chunked {
public:
    static constexpr std::size_t Shift = 14, ChunkSize = std::size_t(1) << Shift;
    static constexpr std::size_t ChunkBytes = ChunkSize * sizeof(T);
    static constexpr std::size_t SlabBytes = std::max(4 * HugeBytes, ChunkBytes);
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>,
                  "entries live in raw slabs and are never destroyed");

    explicit Chunked(Budget& budget) : budget_(budget) { chunks_.push_back(nullptr); }
    Chunked(const Chunked&) = delete;
    Chunked& operator=(const Chunked&) = delete;
    ~Chunked() {
        for (void* slab : slabs_) FreeLarge(slab, SlabBytes);
        budget_.Release((first_.capacity() + (chunks_.size() - 1) * ChunkSize) * sizeof(T));
    }

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return chunks_[i >> Shift][i & (ChunkSize - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> Shift][i & (ChunkSize - 1)]; }

    void push_back(const T& value) {
        if (size_ >= ChunkSize && size_ < chunks_.size() * ChunkSize)
            std::construct_at(&(*this)[size_++], value);
        else
            resize(size_ + 1, value);
    }

    // Grows to `count` entries, the new ones set to fill (never shrinks).
    void resize(std::size_t count, const T& fill) {
        if (size_ < ChunkSize) {
            const std::size_t end = std::min(count, ChunkSize);
            if (end > first_.capacity()) {
                const std::size_t capacity =
                    std::min(ChunkSize, std::max({end, first_.capacity() * 2, std::size_t(64)}));
                budget_.Charge((capacity - first_.capacity()) * sizeof(T));
                first_.reserve(capacity);
            }
            first_.resize(end, fill);
            chunks_[0] = first_.data();
            size_ = end;
        }
        while (size_ < count) {
            if (size_ == chunks_.size() * ChunkSize) AddChunk();
            const std::size_t end = std::min(count, chunks_.size() * ChunkSize);
            std::uninitialized_fill(&(*this)[size_], &(*this)[end - 1] + 1, fill);
            size_ = end;
        }
    }

    // Empties the array, keeping what it has taken (still charged) for the entries to come.
    void Clear() {
        first_.clear();
        size_ = 0;
    }

    // Makes room in the chunk list for `count` entries, so that growing to them never moves the
    // list: another thread may then read entries while this one appends, as long as each entry
    // is written before it is handed over. (The first chunk must be full by then as well.)
    void ReserveChunks(std::size_t count) {
        const std::size_t chunks = count / ChunkSize + 1;
        chunks_.reserve(chunks);
        slabs_.reserve(chunks / (SlabBytes / ChunkBytes) + 1);
    }

private:
    // A chunk past the first, charged to the budget; its entries are left unset.
    void AddChunk() {
        budget_.Charge(ChunkBytes);
        try {
            // Room first, so that nothing below throws once the slab is taken.
            if (chunks_.size() == chunks_.capacity()) chunks_.reserve(2 * chunks_.size());
            if (Offset() == 0) {
                if (slabs_.size() == slabs_.capacity()) slabs_.reserve(2 * slabs_.size() + 1);
                slabs_.push_back(AllocateLarge(SlabBytes));
            }
        } catch (...) {
            budget_.Release(ChunkBytes);
            throw;
        }
        chunks_.push_back(reinterpret_cast<T*>(static_cast<std::byte*>(slabs_.back()) + Offset()));
    }

    // Where the next chunk starts in its slab: the chunks past the first fill the slabs in turn.
    std::size_t Offset() const {
        return (chunks_.size() - 1) % (SlabBytes / ChunkBytes) * ChunkBytes;
    }

    Budget& budget_;
    std::vector<T> first_;     // entries 0 .. ChunkSize - 1
    std::vector<void*> slabs_; // where the chunks after that are carved from
    std::vector<T*> chunks_;   // where each chunk starts
    std::size_t size_ = 0;
};

} // namespace rel::diagram
