// A growing array kept in chunks of a fixed size, for the diagram's per-node tables.
#pragma once

#include "reliability/CalcOptions.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace rel::diagram {

// Past its first chunk, appending never moves what is there: a table of hundreds of millions of
// entries grows without the copy, and the old and new blocks side by side, that doubling a vector
// costs. The first chunk grows as a vector does, so that the many small diagrams of a calculation
// (order trials, chains of blocks) take no more than they use. Memory is charged to the budget as
// it is taken and released with the array.
//
// Precondition: the budget outlives the array. References to entries stay valid as the array
// grows only from index ChunkSize on.
template <typename T> class Chunked {
public:
    static constexpr std::size_t Shift = 14, ChunkSize = std::size_t(1) << Shift;

    explicit Chunked(Budget& budget) : budget_(budget) { chunks_.push_back(nullptr); }
    Chunked(const Chunked&) = delete;
    Chunked& operator=(const Chunked&) = delete;
    ~Chunked() { budget_.Release((first_.capacity() + rest_.size() * ChunkSize) * sizeof(T)); }

    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return chunks_[i >> Shift][i & (ChunkSize - 1)]; }
    const T& operator[](std::size_t i) const { return chunks_[i >> Shift][i & (ChunkSize - 1)]; }

    void push_back(const T& value) {
        if (size_ >= ChunkSize && size_ < chunks_.size() * ChunkSize)
            (*this)[size_++] = value;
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
            if (size_ == chunks_.size() * ChunkSize) {
                budget_.Charge(ChunkSize * sizeof(T));
                // Left uninitialised: the entries are set just below.
                rest_.push_back(std::unique_ptr<T[]>(new T[ChunkSize]));
                chunks_.push_back(rest_.back().get());
            }
            const std::size_t end = std::min(count, chunks_.size() * ChunkSize);
            std::fill(&(*this)[size_], &(*this)[end - 1] + 1, fill);
            size_ = end;
        }
    }

private:
    Budget& budget_;
    std::vector<T> first_;                   // entries 0 .. ChunkSize - 1
    std::vector<std::unique_ptr<T[]>> rest_; // one chunk each after that
    std::vector<T*> chunks_;                 // where each chunk starts
    std::size_t size_ = 0;
};

} // namespace rel::diagram
