// MaskBlockWalker's walk of a list of masks: each mask starts from the partial sums its first
// attributes share with the mask walked before it.
#include "maskblockwalker.h"

#include <algorithm>

namespace brevold {

void MaskBlockWalker::listWalked(const MaskList& list)
{
    walked_.clear();
    shared_.clear();
    listDone_.assign(std::size_t(list.count()), 0);
    int before = -1;
    for (int i = 0; i < list.count(); ++i) {
        const int* a = list.attrs.data() + list.starts[std::size_t(i)];
        const int n = list.starts[std::size_t(i) + 1] - list.starts[std::size_t(i)];
        if (std::any_of(a, a + n, [&](int x) { return sets_.nanRisk(x); }))
            continue;
        int shared = 0;
        if (before >= 0) {
            const int* b = list.attrs.data() + list.starts[std::size_t(before)];
            const int m = list.starts[std::size_t(before) + 1] - list.starts[std::size_t(before)];
            while (shared < std::min(n, m) && a[shared] == b[shared])
                ++shared;
        }
        walked_.push_back(i);
        shared_.push_back(shared);
        listDone_[std::size_t(i)] = 1;
        before = i;
    }
}

bool MaskBlockWalker::evaluateList(int K, int kcap, const MaskList& list, double* acc, bool* done,
                                   const std::atomic<bool>* stop)
{
    K_ = K;
    slots_ = K > 0 ? 1 : kcap;
    leadCount_ = 0;
    tailCount_ = 0;
    // The fixed-K scan is the one that gains: a sort costs more than reading its rows back.
    madeScan_ = K_ > 0 && madeTerms_;
    const int count = list.count();
    listWalked(list);
    const int queries = sets_.queries();
    if (queries == 0) {
        std::fill_n(acc, std::size_t(count) * std::size_t(slots_), 0.0);
        for (int i = 0; i < count; ++i)
            done[i] = listDone_[std::size_t(i)] != 0;
        return true;
    }
    int deepest = 0;
    for (int i = 0; i < count; ++i)
        deepest = std::max(deepest, list.starts[std::size_t(i) + 1] - list.starts[std::size_t(i)]);
    makeMemory(deepest + 1, std::size_t(count));
    bounds_.resize(std::size_t(count));
    for (int i : walked_)
        bounds_[std::size_t(i)] = sumBounds(sets_, list.attrs.data() + list.starts[std::size_t(i)],
                                            list.starts[std::size_t(i) + 1] - list.starts[std::size_t(i)]);
    columns_ = sets_.columns();
    for (int g = 0; g < queries; g += kLanes) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        const double* q = sets_.queryColumns() + std::size_t(g);
        addTerms(nullptr, level(0), q, nullptr, 0);
        walkList(q, sets_.laneGroup(g, nullptr), list);
    }
    answer(count, acc, done, listDone_.data());
    return true;
}

void MaskBlockWalker::walkList(const double* q, const LaneGroup& group, const MaskList& list)
{
    for (std::size_t w = 0; w < walked_.size(); ++w) {
        const unsigned i = unsigned(walked_[w]);
        const int* a = list.attrs.data() + list.starts[i];
        const int n = list.starts[i + 1] - list.starts[i];
        // Levels up to the shared attributes hold this mask's sums. Those the next mask starts
        // from are made one attribute at a time; the terms past them are this mask's alone, all
        // but the last added in one pass into the level after, the last with the scan.
        const int kept = w + 1 < walked_.size() ? std::min(shared_[w + 1], n) : 0;
        int j = shared_[w];
        for (; j < kept; ++j)
            addTerms(level(j), level(j + 1), q, a + j, 1);
        if (j == n) {
            finish(i, level(n), q, group);
            continue;
        }
        int at = j; // the level holding the sums of a[0..j)
        if (j + 1 < n) {
            addTerms(level(at), level(at + 1), q, a + j, n - 1 - j);
            ++at;
        }
        if (finishMade(i, level(at), level(at + 1), a[n - 1], q, group))
            continue;
        addTerms(level(at), level(at + 1), q, a + n - 1, 1);
        finish(i, level(at + 1), q, group);
    }
}

} // namespace brevold
