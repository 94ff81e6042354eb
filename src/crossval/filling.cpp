#include "filling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevold {
namespace {

// Attribute a's values over the reference set, in reference order, missing ones left out.
std::vector<double> presentValues(const Workspace& ws, int a)
{
    std::vector<double> values;
    values.reserve(std::size_t(std::max(ws.FFoldSize, 0)));
    for (int j = 1; j <= ws.FFoldSize; ++j) {
        const double x = ws.FRefData(j, a);
        if (!std::isnan(x))
            values.push_back(x);
    }
    return values;
}

double mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (const double x : values)
        sum += x;
    return sum / double(values.size());
}

double median(std::vector<double> values)
{
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(half), values.end());
    const double upper = values[half];
    if (values.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(half));
    return (lower + upper) / 2.0;
}

double mostFrequent(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double best = values.front();
    std::size_t bestRun = 0;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        while (j < values.size() && values[j] == values[i])
            ++j;
        if (j - i > bestRun) {
            best = values[i];
            bestRun = j - i;
        }
        i = j;
    }
    return best;
}

double fillValue(const Workspace& ws, const FillGroup& g)
{
    const std::vector<double> values = presentValues(ws, g.attrs.front());
    if (values.empty())
        return 0.0;
    if (g.nominal)
        return mostFrequent(values);
    switch (ws.FFilling.imputation) {
    case Imputation::Mean:
        return mean(values);
    case Imputation::Median:
        return median(values);
    }
    return 0.0;
}

// The place in g.attrs of the most frequent category over the reference set; none (-1)
// where no reference object has one.
int mostFrequentIndicator(const Workspace& ws, const FillGroup& g)
{
    int best = -1;
    int bestCount = 0;
    for (std::size_t k = 0; k < g.attrs.size(); ++k) {
        int count = 0;
        for (int j = 1; j <= ws.FFoldSize; ++j)
            count += ws.FRefData(j, g.attrs[k]) == 1.0 ? 1 : 0;
        if (count > bestCount) {
            best = int(k);
            bestCount = count;
        }
    }
    return best;
}

// Each row of `rows` 1..n with a missing value in the group takes `values` in its places.
template <typename Row>
void fillRows(int n, Row row, const FillGroup& g, const std::vector<double>& values)
{
    for (int i = 1; i <= n; ++i) {
        double* x = row(i);
        if (!std::isnan(x[g.attrs.front() - 1]))
            continue;
        for (std::size_t k = 0; k < g.attrs.size(); ++k)
            x[g.attrs[k] - 1] = values[k];
    }
}

} // namespace

void fillAssembled(Workspace& ws)
{
    // The values of every group first: the reference set is read before any of it is filled.
    std::vector<std::vector<double>> values;
    for (const FillGroup& g : ws.FFilling.groups) {
        if (g.attrs.size() == 1) {
            values.push_back({fillValue(ws, g)});
            continue;
        }
        std::vector<double> indicators(g.attrs.size(), 0.0);
        if (const int k = mostFrequentIndicator(ws, g); k >= 0)
            indicators[std::size_t(k)] = 1.0;
        values.push_back(std::move(indicators));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const FillGroup& g = ws.FFilling.groups[i];
        fillRows(ws.FFoldSize, [&](int j) { return ws.FRefData.row(j); }, g, values[i]);
        fillRows(ws.FQueryCount, [&](int j) { return ws.FQueryData.row(j); }, g, values[i]);
    }
}

} // namespace brevold
