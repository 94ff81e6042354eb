#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace brevold {

// Gives a block back to its thread's pool of freed blocks (see allocateAligned).
struct FreeAligned {
    std::size_t bytes;
    void operator()(double* p) const;
};
using AlignedDoubles = std::unique_ptr<double[], FreeAligned>;

// `count` doubles on a 64-byte boundary, the size rounded up to whole cache lines; zeroed
// unless `zero` is false. Evaluators come and go with every fold of every run, and their large
// blocks would come back from the system as fresh pages each time, a page fault per 4 KB,
// costing more than the evaluation itself on small sets: each thread keeps its last few freed
// blocks for the next request of the same size. A block may be freed on any thread; it then
// joins that thread's pool. Throws std::bad_alloc.
AlignedDoubles allocateAligned(std::size_t count, bool zero = true);

// Places vectors of eight lanes on whole cache lines, so that no load or store of one is split
// between two lines: the small tables the lane kernels read and write.
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64})); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t{64}); }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }
};
template <typename T>
using LaneVector = std::vector<T, CacheLineAllocator<T>>;

} // namespace brevold
