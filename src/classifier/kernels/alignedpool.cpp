/*
 * Recycles aligned blocks through a small pool per thread. allocateAligned rounds a request to
 * whole cache lines and takes a held block of exactly that size, or a new one. FreeAligned carries
 * the size, so the block can be filed under it when its owner lets go.
 */
#include "alignedpool.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace brevold {
namespace {

class BlockPool {
public:
    ~BlockPool()
    {
        for (int i = 0; i < count_; ++i)
            std::free(blocks_[std::size_t(i)].p);
    }
    void* take(std::size_t bytes)
    {
        for (int i = count_ - 1; i >= 0; --i) {
            if (blocks_[std::size_t(i)].bytes == bytes) {
                void* p = blocks_[std::size_t(i)].p;
                remove(i);
                return p;
            }
        }
        // aligned_alloc wants a size that is a multiple of the alignment, which allocateAligned's
        // rounding gives; a null result becomes bad_alloc there.
        return std::aligned_alloc(64, bytes);
    }
    // The oldest blocks make room for this one: blocks of sizes an earlier data set needed
    // must not keep the present one's out for good.
    void give(void* p, std::size_t bytes)
    {
        // Such a block would not fit even in an empty pool, so the loop below could not make room
        // for it.
        if (bytes > kMaxHeld) {
            std::free(p);
            return;
        }
        while (count_ == kBlocks || held_ + bytes > kMaxHeld) {
            std::free(blocks_[0].p);
            remove(0);
        }
        blocks_[std::size_t(count_++)] = {p, bytes};
        held_ += bytes;
    }

private:
    // Keeps the others in the order they came, oldest first.
    void remove(int i)
    {
        // Done before the shift, which overwrites entry i.
        held_ -= blocks_[std::size_t(i)].bytes;
        for (int j = i; j + 1 < count_; ++j)
            blocks_[std::size_t(j)] = blocks_[std::size_t(j) + 1];
        --count_;
    }

    static constexpr int kBlocks = 8;
    static constexpr std::size_t kMaxHeld = std::size_t(16) << 20;
    struct Block {
        void* p;
        std::size_t bytes;
    };
    std::array<Block, kBlocks> blocks_{};
    int count_ = 0;
    std::size_t held_ = 0;
};

thread_local BlockPool pool;

} // namespace

void FreeAligned::operator()(double* p) const
{
    if (p)
        pool.give(p, bytes);
}

AlignedDoubles allocateAligned(std::size_t count, bool zero)
{
    // 9 doubles take 72 bytes, and (72 + 63) / 64 * 64 = 128; a count of 0 is taken as 1 and gets
    // 64.
    const std::size_t bytes = (std::max<std::size_t>(count, 1) * sizeof(double) + 63) / 64 * 64;
    void* p = pool.take(bytes);
    if (!p)
        throw std::bad_alloc();
    // A reused block still holds its last owner's values.
    if (zero)
        std::memset(p, 0, bytes);
    return AlignedDoubles(static_cast<double*>(p), FreeAligned{bytes});
}

} // namespace brevold
