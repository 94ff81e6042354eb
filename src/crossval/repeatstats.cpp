/*
 * Condenses the accuracies of repeated cross-validations into a mean, a sample deviation and a
 * Student's t interval, and prints them. printRepeatSummary drives the rest: it writes a line per
 * repeat and passes the repeats' means to repeatSpread. When the repeats carry K curves, these are
 * averaged point by point through curveSpread and the highest mean point is picked by curveBest.
 */
#include "repeatstats.h"

#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <string>

namespace brevold {

double studentT975(int degrees)
{
    return boost::math::quantile(boost::math::students_t_distribution<double>(double(degrees)), 0.975);
}

RepeatSpread repeatSpread(const std::vector<double>& values)
{
    RepeatSpread s;
    const double n = double(values.size());
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    s.mean = sum / n;
    double squares = 0.0;
    for (const double v : values)
        squares += (v - s.mean) * (v - s.mean);
    // One value would divide 0 by 0 here, hence the minimum of two. For 0.8 and 0.9 the squares
    // sum to 0.005 and the deviation is about 0.071.
    s.deviation = std::sqrt(squares / (n - 1.0));
    s.t = studentT975(int(values.size()) - 1);
    const double half = s.t * s.deviation / std::sqrt(n);
    // The bounds are not cut to 0..1: 0.8 and 0.9 with t about 12.71 give roughly 0.215 and 1.485.
    s.low = s.mean - half;
    s.high = s.mean + half;
    return s;
}

std::pair<int, double> curveBest(const MeanCurve& curve)
{
    // An empty curve makes at() throw std::out_of_range.
    std::pair<int, double> best = curve.at(0);
    for (const auto& point : curve) {
        if (point.second > best.second)
            best = point;
    }
    return best;
}

std::vector<std::pair<int, RepeatSpread>> curveSpread(const std::vector<MeanCurve>& curves)
{
    std::vector<std::pair<int, RepeatSpread>> out;
    // The first curve sets the K values and the number of points; a shorter curve later in the
    // list makes at(i) throw.
    for (std::size_t i = 0; i < curves.at(0).size(); ++i) {
        std::vector<double> values;
        for (const MeanCurve& c : curves)
            values.push_back(c.at(i).second);
        out.emplace_back(curves[0][i].first, repeatSpread(values));
    }
    return out;
}

namespace {

// The best K of the mean curve over the repeats; with `logEachK` the curve first, K by K.
void printSweepSummary(const std::vector<RepeatLine>& repeats, bool logEachK, Report& report)
{
    std::vector<MeanCurve> curves;
    for (const RepeatLine& r : repeats)
        curves.push_back(*r.curve);
    MeanCurve meanCurve;
    const auto spread = curveSpread(curves);
    for (const auto& [K, s] : spread) {
        meanCurve.emplace_back(K, s.mean);
        if (logEachK)
            report.line("K=" + std::to_string(K) + "   ACC=" + report.acc(s.mean) + "   odchylenie=" +
                        report.acc(s.deviation));
    }
    const auto [K, acc] = curveBest(meanCurve);
    // Turning K into an index relies on the curve's K values being consecutive: with a first K of
    // 1, a best K of 4 is found at index 3.
    const RepeatSpread& s = spread[std::size_t(K - spread[0].first)].second;
    report.line("Krzywa średnia z powtórzeń: K=" + std::to_string(K) + "   ACC=" + report.acc(acc) +
                "   odchylenie=" + report.acc(s.deviation));
}

} // namespace

void printRepeatSummary(const std::vector<RepeatLine>& repeats, bool logEachK, Report& report)
{
    const std::string plus(56, '+');
    report.line("");
    report.line(plus);
    report.line("Powtórzenia: " + std::to_string(repeats.size()));
    std::vector<double> means;
    for (std::size_t i = 0; i < repeats.size(); ++i) {
        const RepeatLine& r = repeats[i];
        std::string line = "Powtórzenie " + std::to_string(i + 1) + ": ziarno " + std::to_string(r.seed) +
                           "   ACC sr.=" + report.acc(r.meanAccuracy);
        if (r.curve) {
            const auto [K, acc] = curveBest(*r.curve);
            line += "   krzywa średnia: K=" + std::to_string(K) + "   ACC=" + report.acc(acc);
        }
        report.line(line);
        means.push_back(r.meanAccuracy);
    }
    const RepeatSpread s = repeatSpread(means);
    report.line(plus);
    report.line("ACC sr. z powtórzeń=" + report.acc(s.mean));
    report.line("Odchylenie standardowe (próbkowe, n-1)=" + report.acc(s.deviation));
    report.line("Przedział 95% (t=" + report.acc(s.t) + ", " + std::to_string(repeats.size() - 1) + " st. swobody): [" +
                report.acc(s.low) + "; " + report.acc(s.high) + "]");
    // The first repeat decides for the whole list. printSweepSummary dereferences every curve
    // unchecked, so either all repeats carry one or none does, and the list must not be empty.
    if (repeats.front().curve)
        printSweepSummary(repeats, logEachK, report);
}

} // namespace brevold
