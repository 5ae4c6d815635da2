// Memory for the diagram's large tables, backed by huge pages where the system offers them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rel::diagram {

// The diagram's tables are read at random: with ordinary 4 KiB pages nearly every lookup in a
// table of a gigabyte also misses the address translation cache. Blocks of HugeBytes or more are
// aligned to it and marked for transparent huge pages (a hint the kernel may ignore; nothing
// else changes). Smaller blocks come from the ordinary heap.
inline constexpr std::size_t HugeBytes = std::size_t(2) << 20;

// Returns at least `bytes` bytes aligned for any object; throws std::bad_alloc. Free with
// FreeLarge.
inline void* AllocateLarge(std::size_t bytes) {
    if (bytes < HugeBytes) return ::operator new(bytes);
    const std::size_t rounded = (bytes + HugeBytes - 1) / HugeBytes * HugeBytes;
    void* p = std::aligned_alloc(HugeBytes, rounded);
    if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

// Frees a block of `bytes` bytes from AllocateLarge.
inline void FreeLarge(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes < HugeBytes)
        ::operator delete(p);
    else
        std::free(p);
}

// A std::vector allocator over AllocateLarge, for the unique table and the operation cache.
template <typename T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <typename U> LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return static_cast<T*>(AllocateLarge(count * sizeof(T))); }
    // A table made with a count alone is left as it comes (default-initialised), so that it can
    // be zeroed in parts by several threads; one made with a value is filled with it.
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... A> void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    void deallocate(T* p, std::size_t count) noexcept { FreeLarge(p, count * sizeof(T)); }
    template <typename U> bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

} // namespace rel::diagram
