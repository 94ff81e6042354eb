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

double HeapKSmallestSum(const double* d, int n, int K, double* heap)
{
    const int fill = std::min(n, K);
    double sum = 0.0;
    for (int j = 0; j < fill; ++j) {
        sum = sum + d[j];
        heap[j] = d[j];
    }
    if (n <= K)
        return sum;
    std::make_heap(heap, heap + K);
    double largest = heap[0];
    int j = K;
    while (j < n) {
        // Replacements are rare once the list holds near neighbours: test four at a time.
        if (j + 4 <= n &&
            !((d[j] < largest) | (d[j + 1] < largest) | (d[j + 2] < largest) | (d[j + 3] < largest))) {
            j += 4;
            continue;
        }
        const double x = d[j++];
        if (x < largest) {
            sum = (sum + x) - largest;
            replaceLargest(heap, K, x);
            largest = heap[0];
        }
    }
    return sum;
}

void EveryKSums(const double* d, int n, int kcap, double* sums, double* sorted)
{
    double running = 0.0; // the sum of every K still filling
    int held = 0;         // sorted[0..held) are the smallest min(j, kcap) distances met
    for (int j = 0; j < n; ++j) {
        const double x = d[j];
        if (j >= 1 && j <= kcap)
            sums[j] = running; // K = j has just become full
        const int below = int(std::upper_bound(sorted, sorted + held, x) - sorted);
        if (below < kcap) {
            // Insert first: K's largest held value, sorted[K - 1] before, is sorted[K] after.
            std::memmove(sorted + below + 1, sorted + below, std::size_t(held - below) * sizeof(double));
            sorted[below] = x;
            for (int K = below + 1; K <= held; ++K)
                sums[K] = (sums[K] + x) - sorted[K];
            if (held < kcap)
                ++held;
        }
        running = running + x;
    }
    for (int K = std::max(n, 1); K <= kcap; ++K)
        sums[K] = running;
}

} // namespace brevold
