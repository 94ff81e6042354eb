/*
 * Finds, for a full set of lanes at once, the K-th smallest distance and then the reference
 * objects at or below it. The two kernels run in that order: lanesKth fills kth, which lanesHeld
 * takes as its bound. Splitting the work keeps the first pass free of indices and branches on the
 * data, while the second touches single lanes only where a row reaches the bound. Both are written
 * once over a lane type and picked from a table by instruction set.
 */
#include "voteselection.h"

#include <cstddef>
#include <cstdint>

namespace brevold {
namespace {

// The kernel over lane types L (simd::Wide, Halves or Quarters), one instantiation per
// instruction set.
template <typename L>
struct VoteLanes {
    using V = typename L::V;

    // The held values alone: inserting x and dropping the largest is
    // new[k] = min(old[k], max(old[k - 1], x)). Distances have no NaN and are never -0.0, so
    // equal values have equal bits.
    template <int K>
    [[gnu::always_inline]] static void kthFixed(const double* d, int n, double* kth)
    {
        // held stays ascending, padded with infinity, so with fewer than K rows the result is
        // infinity.
        V held[K];
        const V inf = V{} + __builtin_inf();
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k)
            held[k] = inf;
        for (int j = 0; j < n; ++j) {
            const V x = simd::load<V>(d + std::size_t(j) * kLanes);
            // prev carries the old value of the entry before, which the loop has already
            // overwritten. With held 1, 4, inf and x = 2, the entries become 1, max(1, 2) = 2 and
            // max(4, 2) = 4.
            V prev = held[0];
            held[0] = simd::select(x < held[0], x, held[0]);
#pragma GCC unroll 16
            for (int k = 1; k < K; ++k) {
                const V cur = held[k];
                const V up = simd::select(prev < x, x, prev);
                held[k] = simd::select(up < cur, up, cur);
                prev = cur;
            }
        }
        simd::store(kth, held[K - 1]);
    }

    // Bit l set where lane l of m (all ones or zeros) is set.
    template <typename M>
    [[gnu::always_inline]] static unsigned laneBits(const M& m)
    {
        // Each set lane keeps only its own bit, so parts can be merged by OR without mixing lanes.
        // The shuffles then fold the vector onto itself until element 0 has every bit: lanes 0 and
        // 5 set give 1 + 32 = 33.
        if constexpr (simd::kIsParts<M>) {
            constexpr int width = M::kWidth;
            constexpr int parts = kLanes / width;
            auto s = m.p[0] & weight(0, m.p[0]);
#pragma GCC unroll 8
            for (int i = 1; i < parts; ++i)
                s |= m.p[i] & weight(i * width, m.p[i]);
            if constexpr (width == 4) {
                s |= __builtin_shufflevector(s, s, 2, 3, 0, 1);
                s |= __builtin_shufflevector(s, s, 1, 0, 3, 2);
            } else {
                s |= __builtin_shufflevector(s, s, 1, 0);
            }
            return unsigned(s[0]);
        } else {
            auto s = m & weight(0, m);
            s |= __builtin_shufflevector(s, s, 4, 5, 6, 7, 0, 1, 2, 3);
            s |= __builtin_shufflevector(s, s, 2, 3, 0, 1, 6, 7, 4, 5);
            s |= __builtin_shufflevector(s, s, 1, 0, 3, 2, 5, 4, 7, 6);
            return unsigned(s[0]);
        }
    }
    // Lanes from `from` on of a native vector like v: 1 << lane.
    template <typename N>
    [[gnu::always_inline]] static N weight(int from, const N&)
    {
        // The second part of two lanes, from = 2, gets the weights 4 and 8.
        N w{};
        for (int k = 0; k < int(sizeof(N) / 8); ++k)
            w[k] = std::int64_t(1) << (from + k);
        return w;
    }

    // With count 3, a K-th distance of 5 and distances 5, 2, 5, 1, 5 in reference order, objects 1
    // and 3 go below and 0, 2 and 4 go at the bound. The list is complete but not sorted.
    [[gnu::always_inline]] static void lanesHeldOf(const double* d, const int* rowOf, int n, const double* kth,
                                                   int count, int lanes, HeldNear* list, int* below, int* at)
    {
        const std::size_t stride = 2 * std::size_t(count) + 2;
        for (int l = 0; l < kLanes; ++l)
            below[l] = at[l] = 0;
        const V bound = simd::load<V>(kth);
        // Three lanes in use give the mask 7, so leftovers in the other lanes are never recorded.
        const unsigned valid = (1u << lanes) - 1;
        for (int j = 0; j < n; ++j) {
            const double* row = d + rowOf[j];
            // Most rows lie past the K-th distance in every lane.
            unsigned hits = laneBits(simd::load<V>(row) <= bound) & valid;
            // Clearing the lowest set bit each time visits just the lanes that hit.
            for (; hits != 0; hits &= hits - 1) {
                const int l = __builtin_ctz(hits);
                const double x = row[l];
                HeldNear* lane = list + std::size_t(l) * stride;
                // Needs no limit: fewer than K distances lie strictly below the K-th, and an
                // infinite bound admits at most the n there are. Ties can be more, hence the check
                // against count.
                if (x < kth[l])
                    lane[below[l]++] = {x, j};
                else if (at[l] < count)
                    lane[std::size_t(count) + 1 + std::size_t(at[l]++)] = {x, j};
            }
        }
    }

    [[gnu::always_inline]] static void lanesKthOf(const double* d, int n, int K, double* kth)
    {
        // Turns the run-time K into a template argument, which gives the loops over held a fixed
        // length. A K without a case leaves kth unwritten, so callers must check the limit first.
        switch (K) {
#define BREVOLD_KTH_CASE(k)                                                                                            \
    case k:                                                                                                            \
        return kthFixed<k>(d, n, kth);
            BREVOLD_KTH_CASE(1)
            BREVOLD_KTH_CASE(2)
            BREVOLD_KTH_CASE(3)
            BREVOLD_KTH_CASE(4)
            BREVOLD_KTH_CASE(5)
            BREVOLD_KTH_CASE(6)
            BREVOLD_KTH_CASE(7)
            BREVOLD_KTH_CASE(8)
            BREVOLD_KTH_CASE(9)
            BREVOLD_KTH_CASE(10)
            BREVOLD_KTH_CASE(11)
            BREVOLD_KTH_CASE(12)
            BREVOLD_KTH_CASE(13)
            BREVOLD_KTH_CASE(14)
            BREVOLD_KTH_CASE(15)
            BREVOLD_KTH_CASE(16)
#undef BREVOLD_KTH_CASE
        default:
            break;
        }
    }
};

static_assert(kLaneKLimit == 16, "lanesKth has a case per K up to the limit");

constexpr VoteSelectionKernels kernelsOf(simd::Isa isa)
{
    using W = VoteLanes<simd::Wide>;
    using H = VoteLanes<simd::Halves>;
    using Q = VoteLanes<simd::Quarters>;
    // The order must match the fields of VoteSelectionKernels, lanesKth before lanesHeld.
    return {simd::Variants<W::lanesKthOf, H::lanesKthOf, Q::lanesKthOf>::of(isa),
            simd::Variants<W::lanesHeldOf, H::lanesHeldOf, Q::lanesHeldOf>::of(isa)};
}

constexpr auto kByIsa = simd::perIsa(kernelsOf);

} // namespace

// The table has static storage, so callers may keep the address, as VoteBlocks does.
const VoteSelectionKernels& voteSelectionKernels(simd::Isa isa) { return kByIsa[std::size_t(isa)]; }

} // namespace brevold
