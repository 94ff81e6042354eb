#pragma once

#include <cstddef>
#include <memory>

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

} // namespace brevold
