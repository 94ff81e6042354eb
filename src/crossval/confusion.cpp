/*
 * Counts the predictions for an assembled query set in a matrix, then sums such matrices and
 * derives class measures and averages for the report. confusionOfAssembled needs the workspace's
 * reference and query sets already in place. The report prints each fold's matrix and computes the
 * measures from the sum alone, so they pool the objects of all folds instead of averaging fold
 * results. Classes are numbered from 1, while the vectors behind cells and measures start at 0.
 */
#include "confusion.h"

#include "classifier/evaluate.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace brevold {
namespace {

// 0 where the divisor is 0.
double ratio(double a, double b) { return b != 0.0 ? a / b : 0.0; }

ClassMeasures measuresOfClass(const ConfusionMatrix& m, int c, int total, int predicted)
{
    ClassMeasures r;
    int support = 0;
    for (int p = 1; p <= m.classes(); ++p)
        support += m.at(c, p);
    const int hits = m.at(c, c);
    r.support = support;
    r.precision = ratio(hits, predicted);
    r.recall = ratio(hits, support);
    // Taking off both the class's row and its column removes the hits twice, so they are added
    // back. With total 10, support 4, predicted 5 and 3 hits this is (10 - 4 - 5 + 3) / (10 - 4) =
    // 4 / 6.
    r.specificity = ratio(total - support - predicted + hits, total - support);
    r.f1 = ratio(2.0 * r.precision * r.recall, r.precision + r.recall);
    return r;
}

// The plain and the support-weighted means of the class measures.
void averages(ConfusionMeasures& out, int total)
{
    const double n = double(out.classes.size());
    ClassMeasures sum, weighted;
    for (const ClassMeasures& c : out.classes) {
        sum.precision += c.precision;
        sum.recall += c.recall;
        sum.specificity += c.specificity;
        sum.f1 += c.f1;
        weighted.precision += c.precision * c.support;
        weighted.recall += c.recall * c.support;
        weighted.specificity += c.specificity * c.support;
        weighted.f1 += c.f1 * c.support;
    }
    // Divides by every class, so one without objects pulls the macro recall down with its 0;
    // balancedAccuracy leaves such classes out.
    out.macro = {ratio(sum.precision, n), ratio(sum.recall, n), ratio(sum.specificity, n), ratio(sum.f1, n), total};
    out.weighted = {ratio(weighted.precision, total), ratio(weighted.recall, total),
                    ratio(weighted.specificity, total), ratio(weighted.f1, total), total};
}

// Columns padded by characters, not bytes: the headings hold Polish letters.
std::string padLeft(const std::string& s, std::size_t width)
{
    // In UTF-8 every byte after a character's first has the form 10xxxxxx, so counting the other
    // bytes counts characters: "Czułość" has 10 bytes but 7 characters and gets 3 spaces at width
    // 10. Text wider than the column is kept whole.
    std::size_t chars = 0;
    for (const char ch : s)
        chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return std::string(width > chars ? width - chars : 0, ' ') + s;
}

// The widths must match those of the heading line in printClassMeasures, or the columns drift
// apart.
std::string measuresRow(const std::string& label, const ClassMeasures& c, const Report& report)
{
    return padLeft(label, 7) + padLeft(report.acc(c.precision), 10) + padLeft(report.acc(c.recall), 10) +
           padLeft(report.acc(c.specificity), 11) + padLeft(report.acc(c.f1), 8) +
           padLeft(std::to_string(c.support), 10);
}

} // namespace

ConfusionMatrix::ConfusionMatrix(int classes)
    : classes_(classes), counts_(std::size_t(classes) * std::size_t(classes), 0)
{
}

ConfusionMatrix& ConfusionMatrix::operator+=(const ConfusionMatrix& other)
{
    // Checked before any cell changes, so a throw leaves this matrix as it was.
    if (other.classes_ != classes_)
        throw std::invalid_argument("confusion matrices of different class counts");
    for (std::size_t i = 0; i < counts_.size(); ++i)
        counts_[i] += other.counts_[i];
    return *this;
}

int ConfusionMatrix::correct() const
{
    int n = 0;
    for (int c = 1; c <= classes_; ++c)
        n += at(c, c);
    return n;
}

int ConfusionMatrix::total() const
{
    int n = 0;
    for (const int v : counts_)
        n += v;
    return n;
}

double ConfusionMatrix::accuracy() const
{
    const int n = total();
    return n > 0 ? double(correct()) / double(n) : 0.0;
}

void ConfusionMatrix::print(const std::string& title, Report& report) const
{
    // Class numbers share the columns with the counts, so the largest of both sets the width; a
    // largest value of 125 gives 3 + 2 = 5. Every printed number then fits, which keeps the
    // unsigned width - s.size() in cell from wrapping round.
    int largest = classes_;
    for (const int v : counts_)
        largest = std::max(largest, v);
    const std::size_t width = std::to_string(largest).size() + 2;
    const auto cell = [width](int v) {
        const std::string s = std::to_string(v);
        return std::string(width - s.size(), ' ') + s;
    };
    report.line(title);
    std::string head(width, ' ');
    for (int p = 1; p <= classes_; ++p)
        head += cell(p);
    report.line(head);
    for (int a = 1; a <= classes_; ++a) {
        std::string row = cell(a);
        for (int p = 1; p <= classes_; ++p)
            row += cell(at(a, p));
        report.line(row);
    }
    report.line("Trafnie: " + std::to_string(correct()) + " z " + std::to_string(total()) +
                "   Total accuracy=" + report.acc(accuracy()));
}

ConfusionMatrix confusionOfAssembled(const Workspace& ws, DistanceFn dist, int K, const std::string& mask)
{
    ConfusionMatrix m(ws.FClassCount);
    const std::vector<int> predicted = predictClasses(ws, dist, K, mask);
    // Predictions start at 0 and query labels at 1, so predicted[0] belongs to FQueryLabels[1].
    for (std::size_t i = 0; i < predicted.size(); ++i)
        m.count(ws.FQueryLabels[int(i) + 1], predicted[i]);
    return m;
}

ConfusionMatrix confusionSum(const std::vector<ConfusionMatrix>& matrices)
{
    // at() makes an empty list throw std::out_of_range; the sum starts as a copy, leaving the fold
    // matrices untouched.
    ConfusionMatrix sum = matrices.at(0);
    for (std::size_t i = 1; i < matrices.size(); ++i)
        sum += matrices[i];
    return sum;
}

ConfusionMeasures confusionMeasures(const ConfusionMatrix& m)
{
    ConfusionMeasures out;
    const int total = m.total();
    std::int64_t chanceAgreements = 0; // sum over classes of objects of c times predictions of c
    double recallSum = 0.0;
    int present = 0;
    for (int c = 1; c <= m.classes(); ++c) {
        int predicted = 0;
        for (int a = 1; a <= m.classes(); ++a)
            predicted += m.at(a, c);
        out.classes.push_back(measuresOfClass(m, c, total, predicted));
        // The reference holds only until the next push_back, which may move the elements.
        const ClassMeasures& k = out.classes.back();
        // Widened before multiplying: 50000 objects times 50000 predictions is 2.5e9, too much for
        // a 32-bit int.
        chanceAgreements += std::int64_t(k.support) * predicted;
        if (k.support > 0) {
            recallSum += k.recall;
            ++present;
        }
    }
    averages(out, total);
    out.balancedAccuracy = ratio(recallSum, present);
    // 1 - observed disagreement / disagreement expected by chance, both times the total.
    const std::int64_t chanceDisagreements = std::int64_t(total) * total - chanceAgreements;
    // For rows (4, 1) and (2, 3) the total is 10 with 7 correct, and chanceAgreements is 5 * 6 + 5
    // * 4 = 50, so kappa is 1 - 3 * 10 / (100 - 50) = 0.4. The divisor is 0 when the matrix is
    // empty or one class holds every object and every prediction.
    out.kappa = chanceDisagreements != 0
                    ? 1.0 - double(total - m.correct()) * double(total) / double(chanceDisagreements)
                    : 0.0;
    return out;
}

void printConfusionReport(const std::vector<ConfusionMatrix>& folds, Report& report)
{
    if (folds.empty())
        return;
    report.line("");
    report.line("Macierz pomyłek (wiersz: klasa obiektu, kolumna: klasa przewidziana)");
    for (std::size_t i = 0; i < folds.size(); ++i) {
        report.line("");
        folds[i].print("Fold " + std::to_string(i + 1) + ":", report);
    }
    report.line("");
    const ConfusionMatrix sum = confusionSum(folds);
    sum.print("Suma:", report);
    printClassMeasures(confusionMeasures(sum), report);
}

void printClassMeasures(const ConfusionMeasures& m, Report& report)
{
    report.line("");
    report.line("Miary klas (z sumy; 0 gdzie dzielnik jest zerem):");
    report.line(padLeft("Klasa", 7) + padLeft("Precyzja", 10) + padLeft("Czułość", 10) + padLeft("Swoistość", 11) +
                padLeft("F1", 8) + padLeft("Liczność", 10));
    for (std::size_t i = 0; i < m.classes.size(); ++i)
        report.line(measuresRow(std::to_string(i + 1), m.classes[i], report));
    report.line(measuresRow("Makro", m.macro, report));
    report.line(measuresRow("Ważona", m.weighted, report));
    report.line("Trafność zrównoważona=" + report.acc(m.balancedAccuracy));
    report.line("Kappa Cohena=" + report.acc(m.kappa));
}

} // namespace brevold
