// A growing array kept in chunks of a fixed size, for the diagram's per-node tables.
#pragma once

#include "reliability/CalcOptions.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace rel::diagram {

// Appending never moves what is there: a table of hundreds of millions of entries grows without
// the copy, and the old and new blocks side by side, that doubling a vector costs. Each chunk is
// charged to the budget when it is made and released with the array.
//
// Precondition: the budget outlives the array.
template <typename T> class Chunked {
public:
    static constexpr std::size_t Shift = 14, ChunkSize = std::size_t(1) << Shift;

    explicit Chunked(Budget& budget) : budget_(budget) {}
    Chunked(const Chunked&) = delete;
    Chunked& operator=(const Chunked&) = delete;
    ~Chunked() { budget_.Release(chunks_.size() * ChunkSize * sizeof(T)); }

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return chunks_[i >> Shift][i & (ChunkSize - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> Shift][i & (ChunkSize - 1)]; }

    void push_back(const T& value) {
        if (size_ == chunks_.size() * ChunkSize) AddChunk();
        (*this)[size_++] = value;
    }

    // Grows to `count` entries, the new ones set to fill (never shrinks).
    void resize(std::size_t count, const T& fill) {
        while (size_ < count) {
            if (size_ == chunks_.size() * ChunkSize) AddChunk();
            const std::size_t end = std::min(count, chunks_.size() * ChunkSize);
            std::fill(&(*this)[size_], &(*this)[end - 1] + 1, fill);
            size_ = end;
        }
    }

private:
    void AddChunk() {
        budget_.Charge(ChunkSize * sizeof(T));
        // Left uninitialised: entries are written before they are read.
        chunks_.push_back(std::unique_ptr<T[]>(new T[ChunkSize]));
    }

    Budget& budget_;
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

} // namespace rel::diagram
