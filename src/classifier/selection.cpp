#include "selection.h"

#include <algorithm>
#include <cstring>

namespace brevold {

double ScanKSmallestSum(const double* d, int n, int K, double* held)
{
    int count = 0;
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const double x = d[j];
        if (count < K) {
            held[count++] = x;
            sum = sum + x;
            continue;
        }
        int p = 0;
        for (int i = 1; i < K; ++i)
            if (held[i] > held[p])
                p = i;
        if (x < held[p]) {
            sum = (sum + x) - held[p];
            held[p] = x;
        }
    }
    return sum;
}

namespace {

// Puts x in place of the heap's largest value.
void replaceLargest(double* heap, int size, double x)
{
    int i = 0;
    for (;;) {
        int c = 2 * i + 1;
        if (c >= size)
            break;
        if (c + 1 < size && heap[c + 1] > heap[c])
            ++c;
        if (!(heap[c] > x))
            break;
        heap[i] = heap[c];
        i = c;
    }
    heap[i] = x;
}

} // namespace

// Compiled for each vector width; the processor picks one when the program loads. Under
// ThreadSanitizer the loader's resolver would run before the sanitizer is ready and crash.
#if defined(__SANITIZE_THREAD__)
#define BREVOLD_CLONES
#else
#define BREVOLD_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

// Small K keeps the held values sorted in a short list: replacing the largest is then one
// branch-free pass, new[k] = min(old[k], max(old[k - 1], x)), with no unpredictable branch.
constexpr int kSortedListLimit = 16;

void replaceLargestSorted(double* held, int K, double x)
{
    double prev = held[0];
    held[0] = std::min(held[0], x);
    for (int k = 1; k < K; ++k) {
        const double cur = held[k];
        held[k] = std::min(cur, std::max(prev, x));
        prev = cur;
    }
}

BREVOLD_CLONES double KSmallestSum(const double* d, int n, int K, double* held)
{
    const int fill = std::min(n, K);
    double sum = 0.0;
    for (int j = 0; j < fill; ++j) {
        sum = sum + d[j];
        held[j] = d[j];
    }
    if (n <= K)
        return sum;
    const bool sortedList = K <= kSortedListLimit;
    if (sortedList)
        std::sort(held, held + K);
    else
        std::make_heap(held, held + K);
    double largest = sortedList ? held[K - 1] : held[0];
    auto replace = [&](double x) {
        if (sortedList) {
            replaceLargestSorted(held, K, x);
            largest = held[K - 1];
        } else {
            replaceLargest(held, K, x);
            largest = held[0];
        }
    };
    int j = K;
    // Replacements are rare once the list holds near neighbours: find the next one eight
    // distances at a time without a branch per distance.
    while (j + 8 <= n) {
        unsigned below = 0;
        for (int k = 0; k < 8; ++k)
            below |= unsigned(d[j + k] < largest) << k;
        if (below == 0) {
            j += 8;
            continue;
        }
        j += __builtin_ctz(below);
        const double x = d[j++];
        sum = (sum + x) - largest;
        replace(x);
    }
    for (; j < n; ++j) {
        const double x = d[j];
        if (x < largest) {
            sum = (sum + x) - largest;
            replace(x);
        }
    }
    return sum;
}

namespace {

// How many of sorted[0..n) are <= x, with no branch on the data: a vector count for short
// lists, a binary search for long ones.
int countNotAbove(const double* sorted, int n, double x)
{
    if (n <= 64) {
        int count = 0;
        for (int k = 0; k < n; ++k)
            count += sorted[k] <= x;
        return count;
    }
    const double* base = sorted;
    while (n > 1) {
        const int half = n / 2;
        base = base[half] <= x ? base + half : base;
        n -= half;
    }
    return int(base - sorted) + (*base <= x);
}

} // namespace

BREVOLD_CLONES void EveryKSums(const double* d, int n, int kcap, double* sums, double* sorted)
{
    double running = 0.0; // the sum of every K still filling
    int held = 0;         // sorted[0..held) are the smallest min(j, kcap) distances met
    for (int j = 0; j < n; ++j) {
        const double x = d[j];
        if (j >= 1 && j <= kcap)
            sums[j] = running; // K = j has just become full
        const int below = countNotAbove(sorted, held, x);
        if (below < kcap) {
            // Shift the held values above x up by one and, for each K whose largest held value
            // that was, replace it; eight K at a time, from the top so nothing is read after
            // it is overwritten.
            typedef double V8 __attribute__((vector_size(64)));
            int K = held;
            for (; K - 8 >= below; K -= 8) {
                V8 largest, sum;
                std::memcpy(&largest, sorted + K - 8, sizeof largest);
                std::memcpy(sorted + K - 7, &largest, sizeof largest);
                std::memcpy(&sum, sums + K - 7, sizeof sum);
                sum = (sum + x) - largest;
                std::memcpy(sums + K - 7, &sum, sizeof sum);
            }
            for (; K > below; --K) {
                const double largest = sorted[K - 1];
                sorted[K] = largest;
                sums[K] = (sums[K] + x) - largest;
            }
            sorted[below] = x;
            if (held < kcap)
                ++held;
        }
        running = running + x;
    }
    for (int K = std::max(n, 1); K <= kcap; ++K)
        sums[K] = running;
}

} // namespace brevold
