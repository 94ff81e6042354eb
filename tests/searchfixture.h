#pragma once

#include "data/workspace.h"
#include "search/slotrunner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

namespace brevold::test {

// Three attributes: the first separates the classes, the second is noise, the third is
// constant, so the accuracies of the eight masks differ and are known from the evaluation.
inline std::unique_ptr<Workspace> smallFixture()
{
    auto ws = std::make_unique<Workspace>();
    ws->FAttrCount = 3;
    ws->FClassCount = 2;
    ws->FSmallestClass = 3;
    const double ref[][4] = {{0, 5, 1, 1}, {1, 2, 1, 1}, {2, 9, 1, 1}, {10, 4, 1, 2}, {11, 7, 1, 2}, {12, 1, 1, 2}};
    const double query[][4] = {{0.5, 1, 1, 1}, {1.5, 8, 1, 1}, {5, 3, 1, 1}, {7, 6, 1, 2}, {10.5, 2, 1, 2}, {9, 9, 1, 2}};
    ws->FFoldSize = 6;
    ws->FQueryCount = 6;
    for (int i = 1; i <= 6; ++i) {
        for (int a = 1; a <= 3; ++a) {
            ws->FRefData(i, a) = ref[i - 1][a - 1];
            ws->FQueryData(i, a) = query[i - 1][a - 1];
        }
        ws->FRefLabels[i] = int(ref[i - 1][3]);
        ws->FQueryLabels[i] = int(query[i - 1][3]);
    }
    return ws;
}

// Three classes in turn over small whole values (0..values-1, every labelEvery-th attribute
// raised by the label), so that neighbours lie at equal distances, also 0, and many subsets tie.
inline std::unique_ptr<Workspace> tiedSets(int attrs, int refs, int queries, int seed, int values, int labelEvery)
{
    auto ws = std::make_unique<Workspace>();
    std::mt19937 rng{std::uint32_t(seed)};
    ws->FAttrCount = attrs;
    ws->FClassCount = 3;
    ws->FFoldSize = refs;
    ws->FQueryCount = queries;
    ws->FSmallestClass = refs / 3;
    auto fill = [&](auto& data, auto& labels, int rows) {
        for (int i = 1; i <= rows; ++i) {
            labels[i] = 1 + (i - 1) % 3;
            for (int a = 1; a <= attrs; ++a)
                data(i, a) = double(rng() % std::uint32_t(values)) + (a % labelEvery == 0 ? labels[i] : 0);
        }
    };
    fill(ws->FRefData, ws->FRefLabels, refs);
    fill(ws->FQueryData, ws->FQueryLabels, queries);
    return ws;
}

// A search run through: its ranked lists and best, every slot walked on `threads` threads.
struct Walked {
    std::vector<RankedMask> top;
    std::vector<RankedMask> bySize;
    SearchBest best;
};

inline Walked walkAll(const Workspace& ws, const SearchPlan& plan, int threads, std::vector<SlotState> states = {})
{
    const SearchEngine engine(ws, plan);
    states.resize(std::size_t(engine.slotCount()));
    SlotRunner runner(engine, 0, engine.slotCount(), std::move(states));
    runner.start(threads);
    runner.join();
    EXPECT_EQ(runner.failure(), "");
    EXPECT_EQ(runner.masksDone(), runner.masksTotal());
    return {runner.top(), runner.bestPerSize(), runner.best()};
}

} // namespace brevold::test
