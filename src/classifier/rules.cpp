#include "rules.h"

#include "evaluate.h"

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>

namespace brevold {
namespace {

struct Neighbour {
    double d;
    int label;
};

// The K nearest of query object i in the literal way: each distance goes in before the first
// held one it is strictly smaller than, so equal distances keep reference order; once K are
// held, a distance enters only when strictly smaller than the last.
int nearest(const Workspace& ws, DistanceFn dist, int i, int K, const std::string& mask, bool leaveOneOut,
            Neighbour* held)
{
    int count = 0;
    for (int j = 1; j <= ws.FFoldSize; ++j) {
        if (leaveOneOut && j == i)
            continue;
        const double d = dist(ws.FAttrCount, ws.FQueryData.row(i), ws.FRefData.row(j), mask);
        // The negated comparison also turns away a NaN distance once K are held.
        if (count == K && !(d < held[K - 1].d))
            continue;
        // With K held, insertion starts on the last slot and drops the farthest: distances 1, 4
        // meeting another 1 become 1, 1, the newcomer second.
        int p = count < K ? count : K - 1;
        while (p > 0 && d < held[p - 1].d) {
            held[p] = held[p - 1];
            --p;
        }
        held[p] = {d, ws.FRefLabels[j]};
        if (count < K)
            ++count;
    }
    return count;
}

// The fault of the first of the nearest, in the order held, whose distance is not a finite
// number: such a distance says as little as a class sum that is not one.
SumFault nearestFault(const Neighbour* held, int count)
{
    for (int m = 0; m < count; ++m)
        if (const SumFault fault = faultOf(held[m].d); fault != SumFault::None)
            return fault;
    return SumFault::None;
}

// The class with the largest vote, the lowest on a tie.
int largestVote(const double* votes, int classes)
{
    int best = 1;
    for (int c = 2; c <= classes; ++c)
        if (votes[c] > votes[best])
            best = c;
    return best;
}

// `votes` holds classes + 1 entries.
int decide(const Neighbour* held, int count, Measure measure, Rule rule, int classes, std::vector<double>& votes)
{
    std::fill(votes.begin(), votes.end(), 0.0);
    bool atZero = false;
    for (int m = 0; m < count; ++m)
        atZero |= held[m].d == 0.0;
    for (int m = 0; m < count; ++m) {
        double w = 1.0;
        switch (rule) {
        case Rule::Sum:
        case Rule::Vote:
            break;
        case Rule::Weighted:
            if (atZero)
                w = held[m].d == 0.0 ? 1.0 : 0.0;
            else
                w = 1.0 / voteDistance(measure, held[m].d);
            break;
        }
        if (w != 0.0 || !atZero)
            votes[std::size_t(held[m].label)] = votes[std::size_t(held[m].label)] + w;
    }
    return largestVote(votes.data(), classes);
}

} // namespace

std::vector<int> predictByRule(const Workspace& ws, Measure measure, Rule rule, int K, const std::string& mask,
                               bool leaveOneOut)
{
    const DistanceFn dist = distanceFn(measure);
    if (ruleRow(rule).classSums)
        return predictClasses(ws, dist, K, mask, leaveOneOut);
    checkSetLabels(ws);
    if (K < 1)
        K = 1;
    std::vector<Neighbour> held(static_cast<std::size_t>(K));
    std::vector<double> votes(std::size_t(std::max(ws.FClassCount, 0)) + 1);
    std::vector<int> predicted;
    for (int i = 1; i <= ws.FQueryCount; ++i) {
        const int count = nearest(ws, dist, i, K, mask, leaveOneOut, held.data());
        if (const SumFault fault = nearestFault(held.data(), count); fault != SumFault::None)
            throwSumFault(fault);
        predicted.push_back(decide(held.data(), count, measure, rule, ws.FClassCount, votes));
    }
    return predicted;
}

double evaluateByRule(const Workspace& ws, Measure measure, Rule rule, int K, const std::string& mask,
                      bool leaveOneOut)
{
    if (ruleRow(rule).classSums && !leaveOneOut)
        return EvaluateAccuracy(ws, distanceFn(measure), K, mask);
    const std::vector<int> predicted = predictByRule(ws, measure, rule, K, mask, leaveOneOut);
    int correct = 0;
    for (std::size_t i = 0; i < predicted.size(); ++i)
        correct += predicted[i] == ws.FQueryLabels[int(i) + 1];
    return predicted.empty() ? 0.0 : double(correct) / double(predicted.size());
}

} // namespace brevold
