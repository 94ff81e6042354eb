/*
 * Classifies query objects by the literal class-sum rule, one pair of rows at a time, and turns
 * the predictions into an accuracy or a list of classes. Both results come from one shared loop
 * that hands each prediction to a callback. Labels are checked before that loop, since they index
 * its tables directly. Class sums are checked after each query object's references have been gone
 * through and before the sums are compared. Tables over classes are indexed from 1 and leave slot
 * 0 unused.
 */
#include "evaluate.h"

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>

namespace brevold {

SumFault faultOf(double x)
{
    if (std::isnan(x))
        return SumFault::Invalid;
    if (std::isinf(x))
        return SumFault::Overflow;
    return SumFault::None;
}

SumFault findSumFault(const double* sums, int classCount)
{
    // Stops at the first class whose sum is not finite, so with an infinity in class 1 and a NaN
    // in class 2 the fault is Overflow.
    for (int c = 1; c <= classCount; ++c)
        if (const SumFault fault = faultOf(sums[c]); fault != SumFault::None)
            return fault;
    return SumFault::None;
}

void throwSumFault(SumFault fault)
{
    if (fault == SumFault::Invalid)
        throw FloatingPointError("Invalid floating point operation.");
    throw FloatingPointError("Floating point overflow.");
}

void checkClassSums(const double* sums, int classCount)
{
    const SumFault fault = findSumFault(sums, classCount);
    if (fault != SumFault::None)
        throwSumFault(fault);
}

void checkSetLabels(const Workspace& ws)
{
    // A label has to fit both the loaded class count and the workspace's capacity, so the smaller
    // of the two is the limit.
    const int limit = std::min(ws.FClassCount, ws.capacity().classes);
    auto check = [limit](std::int32_t label) {
        if (label < 1 || label > limit)
            throw std::out_of_range("List index out of bounds (" + std::to_string(label) + ")");
    };
    if (ws.FQueryCount <= 0)
        return; // nothing is classified, so no reference label is read
    for (int j = 1; j <= ws.FFoldSize; ++j)
        check(ws.FRefLabels[j]);
    for (int i = 1; i <= ws.FQueryCount; ++i)
        check(ws.FQueryLabels[i]);
}

namespace {

// The literal rule, object by object: calls onPredicted(i, predicted class) for each query
// object i = 1..FQueryCount in order; with leaveOneOut reference object i is passed over.
template <typename OnPredicted>
void classifyQueries(const Workspace& ws, DistanceFn dist, int K, const std::string& mask, bool leaveOneOut,
                     OnPredicted onPredicted)
{
    checkSetLabels(ws);
    if (K < 1)
        K = 1; // callers never pass less; this keeps the held lists from being read unset

    // Each class has a row of K + 1 slots, of which slot 0 is unused. With K = 3, class 2 holds
    // its distances at indexes 9 to 11.
    const int classes = ws.FClassCount;
    // Class c's K nearest distances at held[c * (K + 1) + 1..K].
    std::vector<double> held((std::size_t(classes) + 1) * (std::size_t(K) + 1));
    std::vector<int> heldCount(std::size_t(classes) + 1);
    std::vector<double> sum(std::size_t(classes) + 1);

    for (int i = 1; i <= ws.FQueryCount; ++i) {
        for (int c = 1; c <= classes; ++c) {
            heldCount[std::size_t(c)] = 0;
            sum[std::size_t(c)] = 0.0;
        }
        for (int j = 1; j <= ws.FFoldSize; ++j) {
            // In leave-one-out both sets are the same, so object i would otherwise meet itself as
            // a neighbour.
            if (leaveOneOut && j == i)
                continue;
            const double d = dist(ws.FAttrCount, ws.FQueryData.row(i), ws.FRefData.row(j), mask);
            const int c = ws.FRefLabels[j];
            double* list = held.data() + std::size_t(c) * (std::size_t(K) + 1);
            int& count = heldCount[std::size_t(c)];
            if (count < K) {
                ++count;
                list[count] = d;
                sum[std::size_t(c)] = sum[std::size_t(c)] + d;
            } else {
                // Finds the first largest held distance, as the strict comparison leaves p on the
                // earlier of two equal ones. With K = 2, held distances 3 and 5 and d = 4, the 5
                // is replaced and the sum goes from 8 to (8 + 4) - 5 = 7. Another order of these
                // operations could round differently.
                int p = 1;
                for (int x = 2; x <= K; ++x)
                    if (list[x] > list[p])
                        p = x;
                if (d < list[p]) {
                    sum[std::size_t(c)] = (sum[std::size_t(c)] + d) - list[p];
                    list[p] = d;
                }
            }
        }
        // This must come before the sums are compared: a NaN is never smaller than anything, so
        // the choice below would go on without noticing it.
        checkClassSums(sum.data(), classes);
        // A strict comparison from class 1 upwards gives a tie to the lowest class: sums 4, 2, 2
        // predict class 2.
        int predicted = 1;
        for (int c = 2; c <= classes; ++c)
            if (sum[std::size_t(c)] < sum[std::size_t(predicted)])
                predicted = c;
        onPredicted(i, predicted);
    }
}

} // namespace

double EvaluateAccuracy(const Workspace& ws, DistanceFn dist, int K, const std::string& mask)
{
    std::vector<int> correct(std::size_t(std::max(ws.FClassCount, 0)) + 1);
    classifyQueries(ws, dist, K, mask, false, [&](int i, int predicted) {
        // The label indexes correct without a test of its own, because classifyQueries has checked
        // all labels before the first callback.
        const int t = ws.FQueryLabels[i];
        if (predicted == t)
            ++correct[std::size_t(t)];
    });

    const int processed = ws.FQueryCount > 0 ? ws.FQueryCount : 0;
    double accuracy = 0.0;
    if (processed > 0) {
        int total = 0;
        for (int c = 1; c <= ws.FClassCount; ++c)
            total += correct[std::size_t(c)];
        accuracy = double(total) / double(processed);
    }
    return accuracy;
}

std::vector<int> predictClasses(const Workspace& ws, DistanceFn dist, int K, const std::string& mask,
                                bool leaveOneOut)
{
    std::vector<int> predicted;
    // A negative count would become a huge size when converted, so it is reserved as 0.
    predicted.reserve(std::size_t(ws.FQueryCount > 0 ? ws.FQueryCount : 0));
    classifyQueries(ws, dist, K, mask, leaveOneOut, [&](int, int c) { predicted.push_back(c); });
    return predicted;
}

} // namespace brevold
